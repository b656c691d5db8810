#include "base2/render_base2.h"

#include <gtest/gtest.h>

#include <optional>

#include "eigen/eigenvalue_report.h"
#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "eigen/shifted_qr.h"
#include "program/program_variables.h"
#include "services/print_channel.h"
#include "services/run_error.h"

namespace varntess {
namespace {

struct RenderingCase {
  double entry;  // the value whose tenfold is rendered
  Base2Rendering rendering;
  double digits;  // binaryDigitsValue, or complementValue for a negative rendering
};

// The value behind each printed line: the digits as a number for 0 and above, the seven-place
// tail that follows "111111111" for a negative value.
TEST(Base2Digits, EveryRowOfTheRenderingTable) {
  using R = Base2Rendering;
  const RenderingCase cases[] = {
      {0.0, R::NonNegative, 0},
      {0.1, R::NonNegative, 1},
      {0.5, R::NonNegative, 101},
      {1.0, R::NonNegative, 1010},
      {12.7, R::NonNegative, 1111111},
      {-0.1, R::Negative, 1111111},
      {-0.2, R::Negative, 1111110},
      {-0.5, R::Negative, 1111011},
      {-0.6, R::Negative, 1111010},
      {-1.0, R::Negative, 1110110},
      {-6.4, R::Negative, 1000000},
      // Ties of the tenfold value go to even.
      {0.25, R::NonNegative, 10},
      {-0.25, R::Negative, 1111110},
      {0.75, R::NonNegative, 1000},
      // -0.4 rounds to 0, which takes the non-negative rendering.
      {-0.04, R::NonNegative, 0},
  };
  for (const RenderingCase& c : cases) {
    SCOPED_TRACE(c.entry);
    ProgramVariables v;
    v.vectorIndex = Real4{10};  // left over from the norm loop
    const Base2Rendering rendering = renderBase2Digits(v, Real8{c.entry});
    EXPECT_EQ(rendering, c.rendering);
    if (c.rendering == Base2Rendering::NonNegative) {
      EXPECT_EQ(binaryDigitsValue(v).value, static_cast<float>(c.digits));
    } else {
      EXPECT_EQ(v.base2.complementValue.value, c.digits);
      EXPECT_EQ(v.base2.complementPhase.value, 2.0f);
    }
  }
}

TEST(Base2Digits, NegativeRenderingFindsTheCeilingPower) {
  ProgramVariables v;
  renderBase2Digits(v, Real8{-0.5});
  EXPECT_EQ(v.base2.tenfoldValue.value, -5.0);
  EXPECT_EQ(v.base2.ceilingPower.value, 8.0);
  renderBase2Digits(v, Real8{-6.4});
  EXPECT_EQ(v.base2.ceilingPower.value, 64.0);
}

TEST(Base2Digits, BoundIsTheSinglePrecisionValueWidened) {
  EXPECT_EQ(nonNegativeBound().value, -9.0000012278324e-06);
  EXPECT_EQ(static_cast<double>(static_cast<float>(nonNegativeBound().value)),
            nonNegativeBound().value);
}

TEST(Base2Digits, TenfoldBeyondSixteenBitsFailsWithOverflow) {
  ProgramVariables v;
  std::optional<Failure> failure;
  try {
    renderBase2Digits(v, Real8{3276.75});
  } catch (const RunError& error) {
    failure = error.failure;
  }
  EXPECT_EQ(failure, Failure::Overflow);
}

TEST(Base2Digits, FixedMatrixColumnThreeRendersMinusSixAndTen) {
  ProgramVariables v;
  v.fixedMatrix.entries = {Real8{83}, Real8{-6}, Real8{61},  Real8{-87}, Real8{-70},
                           Real8{65}, Real8{13}, Real8{-81}, Real8{33}};
  runShiftedQr(v);
  exchangeSharedEstimates(v);
  mergeSharedPair(v);
  formEigenvectors(v);
  sumEigenvectorSquares(v);
  buildTransposedVectorMatrix(v);
  cofactorInverse(v, transposedVectorMatrix(v));

  EXPECT_EQ(renderBase2Digits(v, v.scaledCofactors.at(3, 1)), Base2Rendering::Negative);
  EXPECT_EQ(v.base2.tenfoldValue.value, -6.0);
  EXPECT_EQ(v.base2.complementValue.value, 1111010.0);
  renderBase2Digits(v, v.scaledCofactors.at(3, 3));
  EXPECT_EQ(v.base2.tenfoldValue.value, 10.0);
  EXPECT_EQ(binaryDigitsValue(v).value, 1010.0f);
}

struct PrintedCase {
  double entry;
  const char* line;
};

// Each row of the rendering table as the console stream receives it. A Real4 number is printed
// with its sign position and trailing space; the complement form is a 16-character text.
TEST(RenderBase2, PrintsEveryRowOfTheRenderingTable) {
  const PrintedCase cases[] = {
      {0.0, " 0 \r\n"},
      {0.1, " 1 \r\n"},
      {0.5, " 101 \r\n"},
      {1.0, " 1010 \r\n"},
      {12.7, " 1111111 \r\n"},
      {-0.1, "1111111111111111\r\n"},
      {-0.2, "1111111111111110\r\n"},
      {-0.5, "1111111111111011\r\n"},
      {-0.6, "1111111111111010\r\n"},
      {-1.0, "1111111111110110\r\n"},
      {-6.4, "1111111111000000\r\n"},
      {0.25, " 10 \r\n"},
      {-0.25, "1111111111111110\r\n"},
      {0.75, " 1000 \r\n"},
      {-0.04, " 0 \r\n"},
  };
  for (const PrintedCase& c : cases) {
    SCOPED_TRACE(c.entry);
    ProgramVariables v;
    PrintChannels io;
    renderBase2(v, io, Real8{c.entry});
    EXPECT_EQ(io.screen.stream, c.line);
  }
}

TEST(RenderBase2, ComplementTextIsTheNumberTextWithItsSignPosition) {
  ProgramVariables v;
  PrintChannels io;
  renderBase2(v, io, Real8{-0.6});
  EXPECT_EQ(v.base2.complementText, " 1111010");
}

}  // namespace
}  // namespace varntess
