/*
 * Checks the two stages of real arithmetic: operators work on Real10 intermediates with 64
 * significant bits, and store8 or store4 rounds the result to the stored format. Results can
 * depend on where a store happens, and so can the point at which an overflow is reported.
 */
#include "services/real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "services/arithmetic.h"
#include "services/run_error.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using varntess::test_support::failureOf;

TEST(EvaluationRule, IntermediatesKeepSixtyFourBitsUntilStored) {
  const Real8 big{1e16};
  const Real8 one{1.0};
  EXPECT_EQ(store8((Real10(big) + Real10(one)) - Real10(big)).value, 1.0);
  // Real8 values near 1e16 are 2 apart, so storing 1e16 + 1 is a tie that goes to the even 1e16
  // and loses the 1.
  const Real8 storedSum = store8(Real10(big) + Real10(one));
  EXPECT_EQ(store8(Real10(storedSum) - Real10(big)).value, 0.0);
  // The comparison sees the unrounded intermediate.
  EXPECT_EQ(compareValues(Real10(big) + Real10(one), Real10(big)), Ordering::Greater);
  EXPECT_EQ(compareValues(Real10(storedSum), Real10(big)), Ordering::Equal);
  EXPECT_EQ(compareValues(Real10(one), Real10(big)), Ordering::Less);
}

TEST(EvaluationRule, StoreRoundsTwiceUnlikeASingleRoundingToDouble) {
  // b = 2^-53 + 2^-80. The exact sum 1 + b rounds to 64 bits as 1 + 2^-53, a tie between two
  // Real8 values that the store breaks to the even 1; rounded once, the sum is 1 + 2^-52.
  const Real8 one{1.0};
  // The exponent field 0x3CA is 970, and 970 - 1023 = -53; fraction bit 25 adds 2^(25 - 52 - 53) =
  // 2^-80.
  const Real8 b = real8FromBits(0x3CA0000002000000ULL);
  ASSERT_EQ(b.value, std::ldexp(1.0, -53) + std::ldexp(1.0, -80));
  // Volatile keeps the compiler from working out the sum in advance.
  const volatile double plainB = b.value;
  const double singleRounding = 1.0 + plainB;
  EXPECT_EQ(singleRounding, 1.0 + std::ldexp(1.0, -52));
  EXPECT_EQ(store8(Real10(one) + Real10(b)).value, 1.0);
}

TEST(EvaluationRule, StoreBeyondTheFormatFailsThoughTheIntermediateIsFinite) {
  const Real8 largest{std::numeric_limits<double>::max()};
  const Real10 doubled = Real10(largest) * Real10(Real8{2.0});
  ASSERT_TRUE(std::isfinite(doubled.extended()));
  EXPECT_EQ(failureOf([&] { store8(doubled); }), Failure::Overflow);
  EXPECT_EQ(failureOf([&] { store4(Real10(Real8{1e39})); }), Failure::Overflow);
}

TEST(EvaluationRule, DivisionFailures) {
  const Real8 zero{0.0};
  EXPECT_EQ(failureOf([&] { Real10(Real8{1.0}) / Real10(zero); }), Failure::DivisionByZero);
  // Zero divided by zero counts as Overflow, not as DivisionByZero.
  EXPECT_EQ(failureOf([&] { Real10(zero) / Real10(zero); }), Failure::Overflow);
}

TEST(Real8FromBits, GivesTheValueWithThoseBits) {
  EXPECT_EQ(real8FromBits(0x3FF0000000000000ULL).value, 1.0);
  EXPECT_EQ(real8FromBits(0x3CC203AF9EE75616ULL).value, 5e-16);
  // Negative zero equals zero, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(real8FromBits(0x8000000000000000ULL).value));
}

}  // namespace
}  // namespace varntess
