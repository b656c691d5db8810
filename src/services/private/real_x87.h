#pragma once

// The x87 backend: Real10 is the unit's own double-extended long double, every operation one
// instruction in 64-bit precision. Operations that overflow, divide by zero or are invalid end
// the run here, by explicit checks on the result rather than by floating-point traps.

#include <cmath>
#include <cstdint>
#include <limits>

#include "services/private/stored_formats.h"
#include "services/run_error.h"

#if !(defined(__x86_64__) || defined(__i386__))
#error "the x87 arithmetic backend needs an x86 processor; configure with VARNTESS_ARITHMETIC=mpfr"
#endif

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 format with a 64-bit significand");

namespace varntess::x87 {

struct Real10 {
  long double value = 0.0L;

  constexpr Real10() = default;
  // Widening a stored value is exact.
  constexpr Real10(Real8 x) : value(x.value) {}
  constexpr Real10(Real4 x) : value(x.value) {}
  // A value given in the unit's own format, and back: exact both ways.
  static constexpr Real10 fromExtended(long double x) {
    Real10 r;
    r.value = x;
    return r;
  }
  constexpr long double extended() const { return value; }
};

namespace detail {

// An operation's result: an infinity or a NaN means it overflowed or was invalid.
inline Real10 checkedResult(long double x) {
  if (!std::isfinite(x)) {
    raiseRunError(Failure::Overflow);
  }
  return Real10::fromExtended(x);
}

}  // namespace detail

inline Real10 operator+(Real10 a, Real10 b) {
  return detail::checkedResult(a.value + b.value);
}
inline Real10 operator-(Real10 a, Real10 b) {
  return detail::checkedResult(a.value - b.value);
}
inline Real10 operator*(Real10 a, Real10 b) {
  return detail::checkedResult(a.value * b.value);
}

// Zero divided by zero is an invalid operation, which this system reports as an overflow.
inline Real10 operator/(Real10 a, Real10 b) {
  if (b.value == 0.0L) {
    raiseRunError(a.value == 0.0L ? Failure::Overflow : Failure::DivisionByZero);
  }
  return detail::checkedResult(a.value / b.value);
}

inline Real10 operator-(Real10 a) {
  return Real10::fromExtended(-a.value);
}
inline Real10 abs(Real10 a) {
  return Real10::fromExtended(std::fabs(a.value));
}

// Exact comparisons, neither side rounded.
inline bool operator==(Real10 a, Real10 b) {
  return a.value == b.value;
}
inline bool operator!=(Real10 a, Real10 b) {
  return a.value != b.value;
}
inline bool operator<(Real10 a, Real10 b) {
  return a.value < b.value;
}
inline bool operator<=(Real10 a, Real10 b) {
  return a.value <= b.value;
}
inline bool operator>(Real10 a, Real10 b) {
  return a.value > b.value;
}
inline bool operator>=(Real10 a, Real10 b) {
  return a.value >= b.value;
}

// One rounding, to nearest with ties to even, into the stored format. A value beyond the
// format's range fails with "Overflow" even though the intermediate was finite.
inline Real8 store8(Real10 x) {
  const double stored = static_cast<double>(x.value);
  if (std::isinf(stored)) {
    raiseRunError(Failure::Overflow);
  }
  return Real8{stored};
}

inline Real4 store4(Real10 x) {
  const float stored = static_cast<float>(x.value);
  if (std::isinf(stored)) {
    raiseRunError(Failure::Overflow);
  }
  return Real4{stored};
}

// Puts the x87 unit into the run's settings: 64-bit precision, rounding to nearest with ties to
// even, all exceptions masked (failures are found by explicit checks on the results).
void setArithmeticMode();

// base raised to exponent, by way of 2^(exponent * log2 base) on the x87 unit (the power
// operation of arithmetic.h, which also lets a test watch its operands).
Real10 powerOf(Real10 base, Real10 exponent);

// The nearest whole number, ties to even; "Overflow" outside -32768 to 32767.
std::int16_t roundToInt16(Real10 value);

inline Real10 int16ToReal(std::int16_t value) {
  return Real10::fromExtended(static_cast<long double>(value));
}

}  // namespace varntess::x87
