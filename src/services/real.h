#pragma once

// The run's number types. Real8 and Real4 are the stored formats (IEEE binary64 and binary32);
// Real10 is the x87 double-extended intermediate that every formula is evaluated in. The stored
// types have no arithmetic of their own: an operation on them widens them exactly to Real10, so a
// formula cannot slip into plain double or float, and its value is rounded once, on store8 or
// store4. Operations that overflow, divide by zero or are invalid end the run here, by explicit
// checks on the result rather than by floating-point traps.

#include <cmath>
#include <limits>

#include "services/run_error.h"

#if !(defined(__x86_64__) || defined(__i386__))
#error "varntess evaluates its formulas on the x87 double-extended format and builds only for x86"
#endif

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 format with a 64-bit significand");
static_assert(std::numeric_limits<double>::digits == 53 &&
              std::numeric_limits<float>::digits == 24);

namespace varntess {

struct Real8 {
  double value = 0.0;
};

struct Real4 {
  float value = 0.0f;
};

struct Real10 {
  long double value = 0.0L;

  constexpr Real10() = default;
  // Widening a stored value is exact.
  constexpr Real10(Real8 x) : value(x.value) {}
  constexpr Real10(Real4 x) : value(x.value) {}
  // An intermediate result of an operation.
  static constexpr Real10 fromExtended(long double x) {
    Real10 r;
    r.value = x;
    return r;
  }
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

// The bit patterns of the stored formats, for tests and constants given by their bits.
Real8 real8FromBits(unsigned long long bits);

}  // namespace varntess
