/*
 * Checks the text that the eigenvalue, eigenvector and norm reports append to the screen stream,
 * down to spaces and line ends. The reports work on a shared ProgramVariables, and the expected
 * lines are mostly built from the values they leave there, so these tests pin the layout while the
 * last one compares the whole text with a fixed copy.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "eigen/eigenvalue_report.h"
#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "eigen/shifted_qr.h"
#include "program/program_variables.h"
#include "services/print_channel.h"
#include "services/run_error.h"
#include "support/fixed_run.h"
#include "support/fixed_run_text.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using varntess::test_support::varnholmTesse;

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

// A print line of numbers in 14-column zones as the console stream holds it: each number's text
// and its trailing space, spaces up to the next zone start, the last one followed by CR LF.
std::string zonedLine(const std::vector<Real8>& numbers) {
  std::string line;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    line += numberToText(numbers[i]) + " ";
    if (i + 1 < numbers.size()) {
      // The gap is counted from the line so far. " 2.25 " has 6 characters and gets 8 spaces; a
      // length that is already a multiple of 14 gets a whole empty zone.
      line.append(14 - line.size() % 14, ' ');
    }
  }
  return line + "\r\n";
}

TEST(EigenvalueReport, PrintsHeadingAndTheReconciledEstimatesInZones) {
  ProgramVariables v;
  eigenvalue(v, 1) = Real8{2.5};
  eigenvalue(v, 2) = Real8{1.5};
  eigenvalue(v, 3) = Real8{2.25};
  PrintChannels io;
  reportEigenvalues(v, io);
  EXPECT_EQ(io.screen.stream,
            "EIGENVALUES ARE\r\n 2.25" + spaces(9) + " 2" + spaces(12) + " 2 \r\n");
}

TEST(EigenvalueReport, EstimateBeyondSixteenBitsFailsBeforeTheHeading) {
  ProgramVariables v;
  eigenvalue(v, 1) = Real8{1};
  eigenvalue(v, 2) = Real8{2};
  eigenvalue(v, 3) = Real8{-40000};
  PrintChannels io;
  std::optional<Failure> failure;
  try {
    reportEigenvalues(v, io);
  } catch (const RunError& error) {
    failure = error.failure;
  }
  EXPECT_EQ(failure, Failure::Overflow);
  // -40000 is below -32768, the lowest 16-bit value. The empty stream shows that the estimates are
  // converted before anything is printed.
  EXPECT_EQ(io.screen.stream, "");
}

TEST(EigenvectorReport, PrintsOneEigenvectorPerColumn) {
  ProgramVariables v;
  v.fixedMatrix = varnholmTesse();
  eigenvalue(v, 1) = Real8{1};
  eigenvalue(v, 2) = Real8{2};
  eigenvalue(v, 3) = Real8{4};
  PrintChannels io;
  computeEigenvectors(v, io);
  const auto& t = v.eigenvectorTable;
  // The table holds the vectors one after another, three entries each, so a printed line takes
  // every third entry: 0, 3 and 6 for the first.
  EXPECT_EQ(io.screen.stream, "EIGENVECTORS BY COLUMN AND EIGENVALUE\r\n" +
                                  zonedLine({t[0], t[3], t[6]}) + zonedLine({t[1], t[4], t[7]}) +
                                  zonedLine({t[2], t[5], t[8]}));
}

TEST(NormReport, ColumnThreeUsesNoZonesWhileTheLastLineDoes) {
  ProgramVariables v = test_support::fixedRunThroughEigenvectors();
  PrintChannels io;
  reportNorms(v, io);
  const Matrix3& s = v.scaledCofactors;
  const std::string columnThree = numberToText(s.at(3, 1)) + " " + numberToText(s.at(3, 2)) + " " +
                                  numberToText(s.at(3, 3)) + " \r\n";
  const std::string lastLine = zonedLine({v.inverseNorm, store8(v.inverseNorm / Real8{4.5}),
                                          store8(v.inverseNorm / secondNormDivisor())});
  // The leading line end ties the match to the start of a line. Row 3 of the scaled cofactors is
  // column 3 of the inverse.
  EXPECT_NE(io.screen.stream.find("\r\n" + columnThree), std::string::npos);
  EXPECT_TRUE(io.screen.stream.ends_with("&/1.81\r\n" + lastLine));
  EXPECT_EQ(v.vectorIndex.value, 1010.0f) << "the last rendering's digits";
}

// Lines 5 to 18 of the run, as the byte-stream console receives them.
TEST(FixedMatrixReport, PrintsLinesFiveToEighteen) {
  ProgramVariables v;
  v.fixedMatrix = varnholmTesse();
  PrintChannels io;
  // The order matters: the estimates must exist before they are reported, and the vectors before
  // their norms. All the text gathers in one stream.
  runShiftedQr(v);
  reportEigenvalues(v, io);
  computeEigenvectors(v, io);
  reportNorms(v, io);
  EXPECT_EQ(io.screen.stream, varntess::test_support::kReportLines);
}

}  // namespace
}  // namespace varntess
