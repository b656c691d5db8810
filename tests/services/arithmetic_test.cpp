#include "services/arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "services/real.h"
#include "services/run_error.h"
#include "support/test_support.h"

#if defined(VARNTESS_ARITHMETIC_MPFR)
#include <gmp.h>
#endif

namespace varntess {
namespace {

using varntess::test_support::failureOf;

Real10 ext(long double x) {
  return Real10::fromExtended(x);
}

#if defined(VARNTESS_ARITHMETIC_X87)
// The process starts with the run's settings already, so the unit is first put into other ones
// (53-bit precision, rounding toward zero) that the call must undo.
TEST(ArithmeticMode, SetsSixtyFourBitPrecisionRoundToNearestAllMasked) {
  const std::uint16_t other = 0x0E7F;
  asm volatile("fldcw %0" : : "m"(other));
  setArithmeticMode();
  std::uint16_t word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  EXPECT_EQ(word, 0x037F);
}
#endif

struct RoundCase {
  long double value;
  std::optional<std::int16_t> whole;  // empty: "Overflow"
};

TEST(RoundToInt16, RoundsTiesToEvenAndFailsOutsideSixteenBits) {
  const RoundCase cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {-3.5L, -4},
      {0.5L, 0},
      {-0.5L, 0},
      {32767.4L, 32767},
      {-32768.5L, -32768},
      {-32768.0L, -32768},
      {1.6L, 2},
      {32767.5L, std::nullopt},
      {-32769.0L, std::nullopt},
      {1e300L, std::nullopt},
      // Just above a half in the extended format, though a Real8 store would make it a tie.
      {2.5L + 0x1p-60L, 3},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    std::int16_t got = 0;
    const auto failure = failureOf([&] { got = roundToInt16(ext(c.value)); });
    if (c.whole) {
      EXPECT_FALSE(failure);
      EXPECT_EQ(got, *c.whole);
    } else {
      EXPECT_EQ(failure, Failure::Overflow);
    }
  }
}

TEST(RoundToInt16, BackToRealIsExact) {
  const Real10 tenfold = Real10(Real8{123.456}) * Real10(Real8{10.0});
  EXPECT_EQ(int16ToReal(roundToInt16(tenfold)).extended(), 1235.0L);
}

struct PowerCase {
  long double base;
  long double exponent;
  long double result;  // exact expected value
};

TEST(Power, ExactCasesOfSignsWholePowersAndZeros) {
  const PowerCase cases[] = {
      {-1, 2, 1},
      {-1, 3, -1},
      {-1, 6, 1},
      {-1, 5, -1},
      {-3, 2, 9},
      {2, 0, 1},
      {2, 15, 32768},
      {2, -3, 0.125},
      {0, 2, 0},
      {0, 0.5L, 0},
      {0, 0, 1},
      {5, 0, 1},
      {4, 0.5L, 2},
      {-2, 3, -8},
      // A subnormal counts as zero, as base and as exponent.
      {std::numeric_limits<long double>::denorm_min(), 2, 0},
      {7, std::numeric_limits<long double>::denorm_min(), 1},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<double>(c.base) << " ^ " << static_cast<double>(c.exponent));
    EXPECT_EQ(power(ext(c.base), ext(c.exponent)).extended(), c.result);
  }
}

TEST(Power, WholePowersOfTwoAndTenUpToFifteenAreExactOnceStored) {
  long double ten = 1.0L;
  for (int k = 0; k <= 15; ++k) {
    SCOPED_TRACE(k);
    const Real10 exponent = ext(k);
    EXPECT_EQ(power(ext(2), exponent).extended(), std::ldexp(1.0L, k));
    EXPECT_EQ(store8(power(ext(10), exponent)).value, static_cast<double>(ten));
    ten *= 10.0L;
  }
  EXPECT_EQ(store8(power(ext(10), ext(15))).value, 1000000000000000.0);
}

std::uint64_t bitsOf(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Squares and square roots through power, once stored, pinned by their bits (each is also the
// correctly rounded square and root of the stored operand).
TEST(Power, SquaresAndRootsOnceStoredHaveTheirExactBits) {
  struct Case {
    double x;
    std::uint64_t squareBits;
    std::uint64_t rootBits;
  };
  const Case cases[] = {
      {3.0, 0x4022000000000000ull, 0x3ffbb67ae8584caaull},
      {0.1, 0x3f847ae147ae147cull, 0x3fd43d136248490full},
      {83.0, 0x40bae90000000000ull, 0x4022388ac0059c28ull},
      {1e-5, 0x3ddb7cdfd9d7bdbcull, 0x3f69e7c6e43390b7ull},
      {12345.678, 0x41a22b5c2a8f32beull, 0x405bc71c5eab9ed8ull},
      {2.0, 0x4010000000000000ull, 0x3ff6a09e667f3bcdull},
      {0.3333333432674408, 0x3fbc71c738e38e40ull, 0x3fe279a74a2e9cedull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bitsOf(store8(power(Real8{c.x}, Real8{2.0})).value), c.squareBits);
    EXPECT_EQ(bitsOf(store8(power(Real8{c.x}, Real8{0.5})).value), c.rootBits);
  }
}

struct PowerFailureCase {
  long double base;
  long double exponent;
  Failure failure;
};

TEST(Power, FailsForNegativeBasesWithoutWholeExponentsZeroToNegativeAndHugeResults) {
  const PowerFailureCase cases[] = {
      {-2, 0.5L, Failure::IllegalFunctionCall},
      {0, -1, Failure::IllegalFunctionCall},
      {-8, static_cast<long double>(0.3333333432674408), Failure::IllegalFunctionCall},
      {-2, 0x1p64L, Failure::IllegalFunctionCall},  // whole, but beyond the exponent's range
      {-1, 0.5L, Failure::IllegalFunctionCall},     // base of magnitude 1, not a whole exponent
      {2, 32768, Failure::Overflow},                // t at or above 32767.5
      {2, 20000, Failure::Overflow},                // t below the limit, but beyond the format
  };
  for (const PowerFailureCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<double>(c.base) << " ^ " << static_cast<double>(c.exponent));
    EXPECT_EQ(failureOf([&] { power(ext(c.base), ext(c.exponent)); }), c.failure);
  }
}

TEST(Power, VeryNegativeLogarithmGivesZero) {
  EXPECT_EQ(power(ext(2), ext(-40000)).extended(), 0.0L);
  EXPECT_EQ(power(ext(0.5L), ext(32767.5L)).extended(), 0.0L);
}

#if defined(VARNTESS_ARITHMETIC_MPFR)

// MPFR takes its memory through GMP's allocation functions; these count the calls.
long allocationCount = 0;
void* countedAllocate(std::size_t size) {
  ++allocationCount;
  return std::malloc(size);
}
void* countedReallocate(void* block, std::size_t, std::size_t size) {
  ++allocationCount;
  return std::realloc(block, size);
}
void countedFree(void* block, std::size_t) {
  std::free(block);
}

// The software backend keeps its values in plain fields and its MPFR numbers on the stack, so a
// formula, a store and the squares and roots of the run's kind take no memory at all.
TEST(SoftwareArithmetic, OperationsStoresAndPowersAllocateNothing) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> magnitude(1e-6, 1e6);
  const auto work = [&] {
    Real8 sum{0.0};
    for (int i = 0; i < 2000; ++i) {
      const Real8 a{magnitude(random)};
      const Real8 b{-magnitude(random)};
      const Real10 square = power(Real10(a), Real10(Real8{2.0}));
      const Real10 root = power(Real10(a) * Real10(b) / Real10(b), Real10(Real8{0.5}));
      sum = store8(((square + root) - Real10(sum)) / Real10(a));
      store4(Real10(b));
      roundToInt16(Real10(a) / Real10(Real8{1e3}));
    }
    return sum;
  };
  work();  // first use: the tables of power, built once
  void* (*oldAllocate)(std::size_t) = nullptr;
  void* (*oldReallocate)(void*, std::size_t, std::size_t) = nullptr;
  void (*oldFree)(void*, std::size_t) = nullptr;
  mp_get_memory_functions(&oldAllocate, &oldReallocate, &oldFree);
  mp_set_memory_functions(countedAllocate, countedReallocate, countedFree);
  allocationCount = 0;
  const Real8 sum = work();
  const long count = allocationCount;
  mp_set_memory_functions(oldAllocate, oldReallocate, oldFree);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(std::isfinite(sum.value));
}

#endif

struct LoopCase {
  float first;
  float limit;
  float after;
};

TEST(CountedLoop, CountsToOnePastTheLimitAndSkipsAnEmptyRange) {
  // Whole bounds take the single-precision count; a fraction, the evaluation operation by
  // operation; both end where counting in the double-extended format ends.
  const LoopCase cases[] = {{1, 8000, 8001},     {1, 9, 10},   {1, 0, 1},
                            {1, 1, 2},           {5, 5, 6},    {-3, 2, 3},
                            {0.5f, 3, 3.5f},     {1, 2.5f, 3}, {16777210, 16777213, 16777214},
                            {-2.25f, -1, -0.25f}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " to " << c.limit);
    Real4 counter{-7.0f};
    countedLoop(counter, Real4{c.first}, Real4{c.limit});
    EXPECT_EQ(counter.value, c.after);
  }
}

}  // namespace
}  // namespace varntess
