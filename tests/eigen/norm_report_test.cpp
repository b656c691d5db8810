/*
 * Checks the sums of squares, the matrix built from the eigenvectors and the divisor used for the
 * norms. The inputs are small whole numbers placed directly in ProgramVariables, so no eigenvalue
 * run is needed first. Several expectations depend on where a value is rounded, not only on its
 * mathematical result.
 */
#include "eigen/norm_report.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "program/program_variables.h"

namespace varntess {
namespace {

TEST(NormValues, SecondDivisorIsTheSinglePrecisionOnePointEightOneWidened) {
  EXPECT_EQ(secondNormDivisor().value, 1.809999942779541);
  EXPECT_EQ(std::bit_cast<unsigned long long>(secondNormDivisor().value),
            std::bit_cast<unsigned long long>(static_cast<double>(1.81f)));
  EXPECT_NE(secondNormDivisor().value, 1.81);
}

TEST(NormValues, EigenvectorSquaresAreSummedOverNineEntriesWithVectorIndex) {
  ProgramVariables v;
  for (std::size_t i = 0; i < 9; ++i) {
    v.eigenvectorTable[i] = Real8{static_cast<double>(i + 1)};
  }
  sumEigenvectorSquares(v);
  // 1 + 4 + 9 + ... + 81 = 285. The index ends at 10, one past the ninth entry.
  EXPECT_EQ(v.squareSum.value, 285.0);
  EXPECT_EQ(v.vectorIndex.value, 10.0f);
}

// 10^8 squared and eight ones: squareSum is stored after every addition, and 10^16 + 1 is a tie
// that the store breaks back to 10^16; the inverse norm's sum is one formula that keeps all
// eight ones, so its root lies above 10^8.
TEST(NormValues, StoredRunningSumDropsWhatTheOneFormulaSumKeeps) {
  ProgramVariables v;
  v.eigenvectorTable.fill(Real8{1.0});
  v.eigenvectorTable[0] = Real8{1e8};
  sumEigenvectorSquares(v);
  EXPECT_EQ(v.squareSum.value, 1e16);

  v.scaledCofactors.entries.fill(Real8{1.0});
  v.scaledCofactors.at(1, 1) = Real8{1e8};
  computeInverseNorm(v);
  // The root of 10^16 + 8 is about 10^8 + 4e-8. Doubles there lie about 1.5e-8 apart, so the
  // bounds allow a step of rounding but exclude 10^8 itself.
  EXPECT_GT(v.inverseNorm.value, 1e8 + 2e-8);
  EXPECT_LT(v.inverseNorm.value, 1e8 + 6e-8);
}

TEST(NormValues, TransposedVectorMatrixHoldsOneVectorPerRowInTheSharedStorage) {
  ProgramVariables v;
  for (std::size_t i = 0; i < 9; ++i) {
    v.eigenvectorTable[i] = Real8{static_cast<double>(i + 1)};
  }
  buildTransposedVectorMatrix(v);
  // Vector 1 (1, 2, 3) becomes row 1. Entry (3,3) alone differs from the table: 10 where the table
  // holds 9.
  const double expected[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(v.shiftedMatrix.entries[i].value, expected[i]);
  }
}

TEST(NormValues, InverseNormIsTheFrobeniusNorm) {
  ProgramVariables v;
  const double entries[9] = {-24, 20, -5, 18, -15, 4, 5, -4, 1};
  for (std::size_t i = 0; i < 9; ++i) {
    v.scaledCofactors.entries[i] = Real8{entries[i]};
  }
  computeInverseNorm(v);
  // 576 + 400 + 25 + 324 + 225 + 16 + 25 + 16 + 1 = 1608
  EXPECT_NEAR(v.inverseNorm.value, std::sqrt(1608.0), 1e-13);
}

}  // namespace
}  // namespace varntess
