#pragma once

#include <cstdint>

#include "services/real.h"

namespace varntess {

// Puts the arithmetic into the run's settings: 64-bit precision, rounding to nearest with ties to
// even, failures found by explicit checks on the results.
using backend::setArithmeticMode;

// base raised to exponent, by way of 2^(exponent * log2 base), each step rounded to 64 bits as
// one x87 instruction delivers it. Every square and root of the program goes through here, so
// their last bits are those of this computation.
Real10 power(Real10 base, Real10 exponent);

// The nearest whole number, ties to even; "Overflow" outside -32768 to 32767.
using backend::roundToInt16;

// Exact.
using backend::int16ToReal;

enum class Ordering { Less, Equal, Greater };

Ordering compareValues(Real10 left, Real10 right);

// The "<=" of the program's loops and tests: left is not greater than right.
inline bool atMost(Real10 left, Real10 right) {
  return compareValues(left, right) != Ordering::Greater;
}

// A pause: counter from first to limit in steps of 1, nothing in the body. Each pass tests the
// counter and stores counter + 1 as a Real4; the count is real work that the compiler keeps.
void countedLoop(Real4& counter, Real4 first, Real4 limit);

namespace detail {

// A test's view of the run: when set, it is told the operands of every power operation.
using PowerObserver = void (*)(Real10 base, Real10 exponent);
void observePowers(PowerObserver observer);

}  // namespace detail

}  // namespace varntess
