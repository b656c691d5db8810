// The software backend's operations other than power (power_mpfr.cpp): each wraps its operands in
// MPFR views of their bits and rounds its result once, as the x87 unit does (mpfr_bridge.h).
#include <bit>
#include <cmath>
#include <cstdint>

#include "services/private/mpfr_bridge.h"

namespace varntess::mpfr {

using bridge::bitsOf;
using bridge::checkedResult;
using bridge::kPrecision;
using bridge::roundIfSubnormal;
using bridge::Scratch;
using bridge::useExtendedRange;
using bridge::View;
using bridge::wholeWithSign;

namespace {

using BinaryOperation = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// Runs one MPFR operation under the format's exponent range. Its ternary value records which way
// that rounding went, so checkedResult can finish a subnormal result without rounding twice.
Real10 rounded(BinaryOperation operation, Real10 a, Real10 b) {
  useExtendedRange();
  const View x(a);
  const View y(b);
  Scratch<kPrecision> r;
  return checkedResult(r.get(), operation(r.get(), x.get(), y.get(), MPFR_RNDN));
}

}  // namespace

Real10 Real10::fromExtended(long double x) {
  useExtendedRange();
  Scratch<kPrecision> r;
  const int ternary = mpfr_set_ld(r.get(), x, MPFR_RNDN);
  // Unlike checkedResult, this raises no run error: bitsOf encodes an infinity or NaN as it
  // stands.
  roundIfSubnormal(r.get(), ternary);
  return bitsOf(r.get());
}

long double Real10::extended() const {
  useExtendedRange();
  return mpfr_get_ld(View(*this).get(), MPFR_RNDN);
}

Real10 operator+(Real10 a, Real10 b) {
  return rounded(&mpfr_add, a, b);
}
Real10 operator-(Real10 a, Real10 b) {
  return rounded(&mpfr_sub, a, b);
}
Real10 operator*(Real10 a, Real10 b) {
  return rounded(&mpfr_mul, a, b);
}
Real10 operator/(Real10 a, Real10 b) {
  // Tested before dividing, because checkedResult reports every infinity or NaN as Overflow and
  // could not tell x/0 from 0/0.
  if (b.isZero()) {
    raiseRunError(a.isZero() ? Failure::Overflow : Failure::DivisionByZero);
  }
  return rounded(&mpfr_div, a, b);
}

Real8 store8(Real10 x) {
  useExtendedRange();
  const double stored = mpfr_get_d(View(x).get(), MPFR_RNDN);
  if (std::isinf(stored)) {
    raiseRunError(Failure::Overflow);
  }
  return Real8{stored};
}

Real4 store4(Real10 x) {
  useExtendedRange();
  // Rounds straight from the 64-bit significand to float; going through double would round twice.
  const float stored = mpfr_get_flt(View(x).get(), MPFR_RNDN);
  if (std::isinf(stored)) {
    raiseRunError(Failure::Overflow);
  }
  return Real4{stored};
}

std::int16_t roundToInt16(Real10 value) {
  useExtendedRange();
  Scratch<kPrecision> whole;
  mpfr_rint(whole.get(), View(value).get(), MPFR_RNDN);
  // The range applies to the rounded value: -32768.5 ties to even as -32768 and passes, while
  // 32767.5 becomes 32768 and overflows.
  if (mpfr_cmp_si(whole.get(), -32768) < 0 || mpfr_cmp_si(whole.get(), 32767) > 0) {
    raiseRunError(Failure::Overflow);
  }
  return static_cast<std::int16_t>(wholeWithSign(whole.get()));
}

Real10 int16ToReal(std::int16_t value) {
  Real10 r;
  // Zero has no leading one bit: countl_zero would give 64, an undefined shift count.
  if (value == 0) {
    return r;
  }
  // Negating in unsigned arithmetic keeps -32768 well defined, giving 32768.
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  r.significand = magnitude << shift;
  // The leading one now sits in bit 63, so the exponent is its former position. For -5 the shift
  // is 61, the significand 5 << 61 and the biased exponent 2 + 16383, with the sign bit set.
  r.signAndExponent =
      static_cast<std::uint16_t>((63 - shift + Real10::kBias) | (value < 0 ? Real10::kSignBit : 0));
  return r;
}

}  // namespace varntess::mpfr
