#include "eigen/shifted_qr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "program/program_variables.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using varntess::test_support::rows;

Matrix3 varnholmTesse() {
  return rows({83, -6, 61, -87, -70, 65, 13, -81, 33});
}

bool sameBits(const Matrix3& a, const Matrix3& b) {
  for (std::size_t i = 0; i < 9; ++i) {
    if (std::bit_cast<unsigned long long>(a.entries[i].value) !=
        std::bit_cast<unsigned long long>(b.entries[i].value)) {
      return false;
    }
  }
  return true;
}

TEST(ShiftedQr, UpperTriangularInputStopsAtTheFloorInTheFirstPass) {
  ProgramVariables v;
  v.fixedMatrix = rows({1, 4, 5, 0, 2, 6, 0, 0, 3});
  v.vectorPassCounter = Real8{7};
  runShiftedQr(v);
  EXPECT_EQ(v.qr.r33.value, 0.0);
  EXPECT_EQ(v.passCounter.value, 101.0);
  EXPECT_TRUE(sameBits(v.workMatrix, v.fixedMatrix));
  EXPECT_EQ(eigenvalue(v, 1).value, 0.0);
  EXPECT_EQ(eigenvalue(v, 2).value, 0.0);
  EXPECT_EQ(eigenvalue(v, 3).value, 0.0);
  EXPECT_EQ(v.vectorPassCounter.value, 0.0);
}

TEST(ShiftedQr, ResidualFloorIsTheRealEightNearestFiveTimesTenToTheMinusSixteen) {
  EXPECT_EQ(std::bit_cast<unsigned long long>(residualFloor().value), 0x3CC203AF9EE75616ULL);
  EXPECT_EQ(residualFloor().value, 5e-16);
}

TEST(ShiftedQr, FloorTestIsStrict) {
  const double floor = residualFloor().value;
  const double below = std::nextafter(floor, 0.0);
  EXPECT_FALSE(isBelowResidualFloor(Real8{floor}));
  EXPECT_FALSE(isBelowResidualFloor(Real8{-floor}));
  EXPECT_TRUE(isBelowResidualFloor(Real8{below}));
  EXPECT_TRUE(isBelowResidualFloor(Real8{-below}));
  EXPECT_TRUE(isBelowResidualFloor(Real8{0.0}));
}

// With rows (0, 0, x), (0, 1, 0), (1, 0, 0) the shift is 0, q1 = e3 and q2 = e2, and column 3
// reduces to (x, 0, 0), so r33 = root(sq(x)). The test looks for an x near the floor whose r33
// comes out exactly at the floor, and runs one pass with it and with the value just below.
TEST(ShiftedQr, PassWithResidualExactlyAtTheFloorCompletes) {
  double atFloor = 0.0;
  double x = residualFloor().value;
  for (int step = 0; step < 8 && atFloor == 0.0; ++step) {
    for (const double candidate : {std::nextafter(x, 0.0), x, std::nextafter(x, 1.0)}) {
      ProgramVariables v;
      v.fixedMatrix = rows({0, 0, candidate, 0, 1, 0, 1, 0, 0});
      setUpShiftedQr(v);
      runQrPass(v);
      if (v.qr.r33.value == residualFloor().value) {
        atFloor = candidate;
        EXPECT_EQ(v.passCounter.value, 1.0) << "a residual equal to the floor is not below it";
        // The pass went on to the product: p31 = r33 * q31 with q31 = 1.
        EXPECT_EQ(v.nextMatrix.at(3, 1).value, residualFloor().value);
        break;
      }
    }
    x = std::nextafter(x, 0.0);
  }
  ASSERT_NE(atFloor, 0.0) << "no input near the floor gives r33 exactly at the floor";

  // The largest input whose residual lies below the floor fires the floor test.
  double below = atFloor;
  for (;;) {
    below = std::nextafter(below, 0.0);
    ProgramVariables v;
    v.fixedMatrix = rows({0, 0, below, 0, 1, 0, 1, 0, 0});
    setUpShiftedQr(v);
    runQrPass(v);
    if (v.qr.r33.value < residualFloor().value) {
      EXPECT_EQ(v.passCounter.value, 101.0);
      EXPECT_TRUE(sameBits(v.workMatrix, v.fixedMatrix));
      break;
    }
  }
}

TEST(ShiftedQr, FloorInALaterPassKeepsTheEstimatesOfThePassBefore) {
  // This input converges on its shift: the floor fires in pass 6 on the x87 unit.
  ProgramVariables v;
  v.fixedMatrix = rows({2, -2, 1, -2, 1, -1, 0, -1, 3});
  setUpShiftedQr(v);
  int pass = 0;
  Matrix3 before;
  do {
    before = v.nextMatrix;
    runQrPass(v);
    ++pass;
  } while (v.passCounter.value != 101.0 && qrPassesRemain(v));
  ASSERT_EQ(v.passCounter.value, 101.0) << "the floor never fired";
  EXPECT_GT(pass, 1);
  EXPECT_TRUE(sameBits(v.nextMatrix, before));
  EXPECT_TRUE(sameBits(v.workMatrix, before));
}

TEST(ShiftedQr, FixedMatrixRunsAllNinetyNinePassesWithResidualAboveForty) {
  ProgramVariables stepped;
  stepped.fixedMatrix = varnholmTesse();
  setUpShiftedQr(stepped);
  int passes = 0;
  double smallestResidual = INFINITY;
  do {
    runQrPass(stepped);
    ++passes;
    smallestResidual = std::min(smallestResidual, std::fabs(stepped.qr.r33.value));
  } while (qrPassesRemain(stepped));
  EXPECT_EQ(passes, 99);
  EXPECT_EQ(stepped.passCounter.value, 99.0);
  EXPECT_GE(smallestResidual, 40.0);

  ProgramVariables whole;
  whole.fixedMatrix = varnholmTesse();
  runShiftedQr(whole);
  EXPECT_TRUE(sameBits(whole.nextMatrix, stepped.nextMatrix));
  EXPECT_TRUE(sameBits(whole.workMatrix, whole.nextMatrix));
  // The real eigenvalue settles in p11, a little above 113; the trace is kept up to rounding.
  EXPECT_GT(eigenvalue(whole, 1).value, 113.0);
  EXPECT_LT(eigenvalue(whole, 1).value, 114.0);
  const double trace =
      eigenvalue(whole, 1).value + eigenvalue(whole, 2).value + eigenvalue(whole, 3).value;
  EXPECT_NEAR(trace, 83.0 - 70.0 + 33.0, 1e-9);
}

}  // namespace
}  // namespace varntess
