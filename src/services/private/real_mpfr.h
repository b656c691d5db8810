#pragma once

// The software backend: Real10 is the x87 double-extended format held as a plain 80-bit value,
// and every operation is rounded by GNU MPFR exactly as the x87 unit rounds in 64-bit precision:
// to nearest with ties to even, in the format's exponent range, with its subnormals. The value
// type holds no MPFR object, so copying it, keeping it in arrays and passing it around cost
// nothing; the operations wrap their operands in MPFR views of the same bits and never allocate.
//
// Layout of the 80-bit value:
//   significand      64 bits, the integer bit explicit at bit 63 (0 for zero and subnormals)
//   signAndExponent  bit 15 the sign, bits 0-14 the exponent biased by 16383 (0: zero or
//                    subnormal, scaled as exponent 1; 32767: infinity or NaN, never a result)
// Value of a finite number: significand * 2^(max(exponent, 1) - 16383 - 63).

#include <bit>
#include <cstdint>

#include "services/private/stored_formats.h"
#include "services/run_error.h"

namespace varntess::mpfr {

struct Real10 {
  std::uint64_t significand = 0;
  std::uint16_t signAndExponent = 0;

  constexpr Real10() = default;
  // Widening a stored value is exact: its bits are moved into the wider fields.
  constexpr Real10(Real8 x) { *this = widen(std::bit_cast<std::uint64_t>(x.value), 52, 11); }
  constexpr Real10(Real4 x) { *this = widen(std::bit_cast<std::uint32_t>(x.value), 23, 8); }
  // A value given as a long double: rounded to the format (exact for an x87 long double, and for
  // any value of 64 significant bits in the format's range).
  static Real10 fromExtended(long double x);
  // The value as a long double: exact where long double is the x87 format or wider.
  long double extended() const;

  static constexpr std::uint16_t kSignBit = 0x8000;
  static constexpr std::uint16_t kExponentMask = 0x7FFF;
  static constexpr int kBias = 16383;

  constexpr bool negative() const { return (signAndExponent & kSignBit) != 0; }
  constexpr bool isZero() const {
    return (signAndExponent & kExponentMask) == 0 && significand == 0;
  }

 private:
  // An IEEE binary format with fractionBits and exponentBits, given by its bits.
  static constexpr Real10 widen(std::uint64_t bits, int fractionBits, int exponentBits) {
    const int bias = (1 << (exponentBits - 1)) - 1;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << fractionBits) - 1);
    const int exponent = static_cast<int>((bits >> fractionBits) & ((1u << exponentBits) - 1));
    const bool sign = ((bits >> (fractionBits + exponentBits)) & 1) != 0;
    Real10 r;
    if (exponent == (1 << exponentBits) - 1) {
      // An infinity, or a NaN made quiet, as the x87 unit loads them.
      r.significand = (std::uint64_t{1} << 63) | (fraction << (63 - fractionBits)) |
                      (fraction != 0 ? std::uint64_t{1} << 62 : 0);
      r.signAndExponent = kExponentMask;
    } else if (exponent != 0) {
      r.significand = (std::uint64_t{1} << 63) | (fraction << (63 - fractionBits));
      r.signAndExponent = static_cast<std::uint16_t>(exponent - bias + kBias);
    } else if (fraction != 0) {
      // A subnormal of the narrow format is a normal number here.
      const int shift = std::countl_zero(fraction);
      r.significand = fraction << shift;
      r.signAndExponent = static_cast<std::uint16_t>(1 - bias - fractionBits + 63 - shift + kBias);
    }
    if (sign) {
      r.signAndExponent = static_cast<std::uint16_t>(r.signAndExponent | kSignBit);
    }
    return r;
  }
};

Real10 operator+(Real10 a, Real10 b);
Real10 operator-(Real10 a, Real10 b);
Real10 operator*(Real10 a, Real10 b);
// Zero divided by zero is an invalid operation, which this system reports as an overflow.
Real10 operator/(Real10 a, Real10 b);

constexpr Real10 operator-(Real10 a) {
  a.signAndExponent = static_cast<std::uint16_t>(a.signAndExponent ^ Real10::kSignBit);
  return a;
}
constexpr Real10 abs(Real10 a) {
  a.signAndExponent = static_cast<std::uint16_t>(a.signAndExponent & Real10::kExponentMask);
  return a;
}

// Exact comparisons, neither side rounded. The format orders magnitudes as the pair (biased
// exponent, significand); the two zeros are equal.
namespace detail {

constexpr int compareMagnitudes(Real10 a, Real10 b) {
  const int ea = a.signAndExponent & Real10::kExponentMask;
  const int eb = b.signAndExponent & Real10::kExponentMask;
  if (ea != eb) {
    return ea < eb ? -1 : 1;
  }
  if (a.significand != b.significand) {
    return a.significand < b.significand ? -1 : 1;
  }
  return 0;
}

// -1, 0 or 1 as a is below, equal to or above b.
constexpr int compare(Real10 a, Real10 b) {
  if (a.isZero() && b.isZero()) {
    return 0;
  }
  if (a.negative() != b.negative()) {
    return a.negative() ? -1 : 1;
  }
  const int magnitude = compareMagnitudes(a, b);
  return a.negative() ? -magnitude : magnitude;
}

}  // namespace detail

constexpr bool operator==(Real10 a, Real10 b) {
  return detail::compare(a, b) == 0;
}
constexpr bool operator!=(Real10 a, Real10 b) {
  return detail::compare(a, b) != 0;
}
constexpr bool operator<(Real10 a, Real10 b) {
  return detail::compare(a, b) < 0;
}
constexpr bool operator<=(Real10 a, Real10 b) {
  return detail::compare(a, b) <= 0;
}
constexpr bool operator>(Real10 a, Real10 b) {
  return detail::compare(a, b) > 0;
}
constexpr bool operator>=(Real10 a, Real10 b) {
  return detail::compare(a, b) >= 0;
}

// One rounding, to nearest with ties to even, into the stored format, subnormals included. A
// value beyond the format's range fails with "Overflow" even though the intermediate was finite.
Real8 store8(Real10 x);
Real4 store4(Real10 x);

// Every operation carries the run's settings itself; this builds the tables of power's fast path
// at start-up, rather than in the first power.
void setArithmeticMode();

// base raised to exponent, by way of 2^(exponent * log2 base), each step rounded once to 64 bits
// (the power operation of arithmetic.h, which also lets a test watch its operands).
Real10 powerOf(Real10 base, Real10 exponent);

// The nearest whole number, ties to even; "Overflow" outside -32768 to 32767.
std::int16_t roundToInt16(Real10 value);

Real10 int16ToReal(std::int16_t value);

namespace detail {

// For tests: power's two transcendental steps from their fixed-point fast path where it decides
// the rounding (the default), or always from MPFR. Both give the same, correctly rounded bits.
void usePowerFastPath(bool enabled);

}  // namespace detail

}  // namespace varntess::mpfr
