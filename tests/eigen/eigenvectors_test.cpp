/*
 * Checks the steps from a 3x3 matrix and its eigenvalue estimates to a table of eigenvectors: the
 * bounds of the matrix look-up, the cofactor inverse, the perturbation constant and the three
 * passes that fill the table. The steps share one ProgramVariables, so a test sets the inputs in
 * it, makes the call and reads the results back from the same object. Nearly all comparisons are
 * exact, on inputs small enough to work out by hand.
 */
#include "eigen/eigenvectors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "eigen/eigenvalue_report.h"
#include "eigen/shifted_qr.h"
#include "program/program_variables.h"
#include "services/run_error.h"
#include "support/assert_failure.h"
#include "support/fixed_run.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using varntess::test_support::rows;

// Takes the expected values row by row and compares them exactly; a list shorter than nine leaves
// the remaining entries unchecked.
void expectRows(const Matrix3& m, std::initializer_list<double> expected) {
  std::size_t i = 0;
  for (double e : expected) {
    EXPECT_EQ(m.entries[i].value, e) << "entry " << i / 3 + 1 << "," << i % 3 + 1;
    ++i;
  }
}

// A row or column outside 1 to 3 is refused, in both forms of the look-up: most such pairs would
// otherwise land on another of the nine entries ((0, 4) on (1, 3), (1, 4) on (2, 1)).
TEST(Matrix3Entries, RowAndColumnOutsideOneToThreeAreRefused) {
  if (!test_support::kAssertsChecked) {
    GTEST_SKIP() << "built without VARNTESS_ASSERTS";
  }
  Matrix3 m;
  // The const reference selects the const overload of at(), so both overloads are exercised.
  const Matrix3& view = m;
  for (const auto& [row, column] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 4},
                                    std::pair{1, 4}, std::pair{4, 1}, std::pair{3, 4}}) {
    EXPECT_THROW(m.at(row, column), test_support::AssertionFailure) << row << ", " << column;
    EXPECT_THROW(static_cast<void>(view.at(row, column)), test_support::AssertionFailure)
        << row << ", " << column;
  }
  EXPECT_NO_THROW(m.at(1, 1));
  EXPECT_NO_THROW(static_cast<void>(view.at(3, 3)));
}

TEST(CofactorInverse, UnitDeterminantMatrixGivesItsTransposedInverse) {
  ProgramVariables v;
  const Matrix3 input = rows({1, 2, 3, 0, 1, 4, 5, 6, 0});
  cofactorInverse(v, input);
  EXPECT_EQ(v.determinant.value, 1.0);
  // The determinant is 1*(0-24) - 2*(0-20) + 3*(0-5) = 1, so dividing changes nothing. The
  // cofactors stay untransposed: 20 stands at (1,2), where the true inverse has 18.
  expectRows(v.cofactors, {-24, 20, -5, 18, -15, 4, 5, -4, 1});
  expectRows(v.scaledCofactors, {-24, 20, -5, 18, -15, 4, 5, -4, 1});
}

TEST(CofactorInverse, DividesEveryCofactorByTheDeterminant) {
  ProgramVariables v;
  cofactorInverse(v, rows({2, 0, 0, 0, 4, 0, 0, 0, 8}));
  // 2*4*8 = 64, a power of two, so quotients such as 32/64 = 0.5 are exact.
  EXPECT_EQ(v.determinant.value, 64.0);
  expectRows(v.cofactors, {32, 0, 0, 0, 16, 0, 0, 0, 8});
  expectRows(v.scaledCofactors, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125});
}

TEST(CofactorInverse, SingularInputFailsWithDivisionByZero) {
  ProgramVariables v;
  std::optional<Failure> failure;
  try {
    // Row 2 is twice row 1, so the determinant is 4 + 8 - 12 = 0.
    cofactorInverse(v, rows({1, 2, 3, 2, 4, 6, 1, 0, 1}));
  } catch (const RunError& error) {
    failure = error.failure;
  }
  // The determinant must be stored before the failure is thrown, or this could not read it.
  EXPECT_EQ(v.determinant.value, 0.0);
  EXPECT_EQ(failure, Failure::DivisionByZero);
}

TEST(Eigenvectors, PerturbationIsTheSinglePrecisionThirdWidened) {
  EXPECT_EQ(std::bit_cast<unsigned long long>(perturbation().value), 0x3FD5555560000000ULL);
  EXPECT_EQ(perturbation().value, 0.3333333432674408);
}

TEST(Eigenvectors, ThreePassesFillTheTableFromPositionOne) {
  ProgramVariables v;
  v.fixedMatrix = rows({1, 2, 3, 0, 1, 4, 5, 6, 0});
  eigenvalue(v, 1) = Real8{2};
  eigenvalue(v, 2) = Real8{5};
  eigenvalue(v, 3) = Real8{5};
  formEigenvectors(v);
  EXPECT_EQ(v.vectorIndex.value, 9.0f);
  EXPECT_EQ(v.vectorPassCounter.value, 3.0);
  // Two equal estimates give two equal columns.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(v.eigenvectorTable[3 + i].value, v.eigenvectorTable[6 + i].value);
  }
  // The last pass left the inverse of the matrix shifted by 5 and perturbed at (3,3).
  ProgramVariables check;
  // With 5 as all three estimates, each pass repeats the last pass of the run above, so all nine
  // entries must match its third column.
  check.fixedMatrix = v.fixedMatrix;
  eigenvalue(check, 1) = Real8{5};
  eigenvalue(check, 2) = Real8{5};
  eigenvalue(check, 3) = Real8{5};
  formEigenvectors(check);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(v.eigenvectorTable[6 + i % 3].value, check.eigenvectorTable[i].value);
  }
  EXPECT_EQ(v.shiftedMatrix.at(1, 1).value, -4.0);
  EXPECT_EQ(v.shiftedMatrix.at(3, 3).value, -5.0 + perturbation().value);
}

TEST(Eigenvectors, FixedMatrixFirstVectorEndsInOne) {
  ProgramVariables v = test_support::fixedRunThroughEigenvectors();
  EXPECT_LT(std::fabs(v.eigenvectorTable[2].value - 1.0), 2e-12);
}

}  // namespace
}  // namespace varntess
