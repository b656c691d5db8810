#pragma once

#include <cstdint>

#include "services/real.h"

namespace varntess {

// Puts the x87 unit into the run's settings: 64-bit precision, rounding to nearest with ties to
// even, all exceptions masked (failures are found by explicit checks on the results).
void setArithmeticMode();

// base raised to exponent, by way of 2^(exponent * log2 base) on the x87 unit. Every square and
// root of the program goes through here, so their last bits are those of this computation.
Real10 power(Real10 base, Real10 exponent);

// The nearest whole number, ties to even; "Overflow" outside -32768 to 32767.
std::int16_t roundToInt16(Real10 value);

inline Real10 int16ToReal(std::int16_t value) {
  return Real10::fromExtended(static_cast<long double>(value));
}

enum class Ordering { Less, Equal, Greater };

Ordering compareValues(Real10 left, Real10 right);

// The "<=" of the program's loops and tests: left is not greater than right.
inline bool atMost(Real10 left, Real10 right) {
  return compareValues(left, right) != Ordering::Greater;
}

// A pause: counter from first to limit in steps of 1, nothing in the body. Each pass tests the
// counter and stores counter + 1 as a Real4; the count is real work that the compiler keeps.
void countedLoop(Real4& counter, Real4 first, Real4 limit);

}  // namespace varntess
