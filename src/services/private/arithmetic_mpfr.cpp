// The software backend's operations. Each one wraps its operands in MPFR views of their bits
// (MPFR's custom interface: the significand lives in a limb on the stack), rounds its result to
// 64 bits in the double-extended exponent range, lets mpfr_subnormalize give a result below the
// normal range the one rounding of a subnormal, and reads the bits back. Nothing is allocated.
#include <gmp.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "services/private/real_mpfr.h"
#include "services/run_error.h"

#if MPFR_VERSION < MPFR_VERSION_NUM(4, 0, 0)
#error "the mpfr arithmetic backend needs GNU MPFR 4.0 or later"
#endif

static_assert(GMP_NUMB_BITS == 64 && sizeof(mp_limb_t) == sizeof(std::uint64_t),
              "one GMP limb must hold the 64-bit significand");
static_assert(sizeof(unsigned long) == sizeof(std::uint64_t), "unsigned long must have 64 bits");

namespace varntess::mpfr {

namespace {

constexpr mpfr_prec_t kPrecision = 64;

// MPFR writes a number as m * 2^e with 1/2 <= m < 1. A normal value with biased exponent E has
// e = E - 16382; the largest value lies below 2^16384 (e = 16384), the smallest subnormal is
// 2^-16445 (e = -16444), and every e below -16381 is a subnormal.
constexpr mpfr_exp_t kExponentOffset = Real10::kBias - 1;
constexpr mpfr_exp_t kMinExponent = -16444;
constexpr mpfr_exp_t kMaxExponent = 16384;
constexpr mpfr_exp_t kMinNormalExponent = 1 - kExponentOffset;

// The exponent range of the format, for the calling thread's MPFR; set by every operation, so no
// other user of MPFR can leave a different one in place.
void useExtendedRange() {
  mpfr_set_emin(kMinExponent);
  mpfr_set_emax(kMaxExponent);
}

// An MPFR number of at most kMaxPrecision bits whose significand lives in this object.
template <mpfr_prec_t kMaxPrecision>
class Scratch {
 public:
  explicit Scratch(mpfr_prec_t precision = kMaxPrecision) {
    mpfr_custom_init(limbs_, precision);
    mpfr_custom_init_set(value_, MPFR_ZERO_KIND, 0, precision, limbs_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  mpfr_ptr get() { return value_; }

 private:
  mp_limb_t limbs_[static_cast<std::size_t>((kMaxPrecision + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS)] =
      {};
  mpfr_t value_;
};

// A Real10 as an MPFR number of 64 bits: the same bits, with a subnormal's significand shifted
// up to MPFR's normalised form.
class View {
 public:
  explicit View(Real10 x) : limb_(x.significand) {
    const int biased = x.signAndExponent & Real10::kExponentMask;
    int kind = MPFR_REGULAR_KIND;
    mpfr_exp_t exponent = 0;
    if (biased == Real10::kExponentMask) {
      kind = (x.significand << 1) == 0 ? MPFR_INF_KIND : MPFR_NAN_KIND;
    } else if (x.significand == 0) {
      kind = MPFR_ZERO_KIND;
    } else if (biased == 0) {
      const int shift = std::countl_zero(x.significand);
      limb_ <<= shift;
      exponent = kMinNormalExponent - shift;
    } else {
      exponent = biased - kExponentOffset;
    }
    mpfr_custom_init_set(value_, x.negative() ? -kind : kind, exponent, kPrecision, &limb_);
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  mpfr_srcptr get() const { return value_; }

 private:
  mp_limb_t limb_;
  mpfr_t value_;
};

// The bits of a 64-bit MPFR number in the format's range; infinities and NaNs get the format's
// encodings of them.
Real10 bitsOf(mpfr_ptr x) {
  Real10 r;
  std::uint16_t biased = 0;
  if (mpfr_nan_p(x)) {
    r.significand = std::uint64_t{3} << 62;
    biased = Real10::kExponentMask;
  } else if (mpfr_inf_p(x)) {
    r.significand = std::uint64_t{1} << 63;
    biased = Real10::kExponentMask;
  } else if (!mpfr_zero_p(x)) {
    const mpfr_exp_t exponent = mpfr_get_exp(x);
    const auto limb = *static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
    if (exponent >= kMinNormalExponent) {
      r.significand = limb;
      biased = static_cast<std::uint16_t>(exponent + kExponentOffset);
    } else {
      r.significand = limb >> (kMinNormalExponent - exponent);
    }
  }
  r.signAndExponent = static_cast<std::uint16_t>(biased | (mpfr_signbit(x) ? Real10::kSignBit : 0));
  return r;
}

// The result of one operation, already rounded to 64 bits with the given ternary value: rounded
// once more if it is subnormal; an infinity or a NaN means it overflowed or was invalid.
Real10 checkedResult(mpfr_ptr x, int ternary) {
  mpfr_subnormalize(x, ternary, MPFR_RNDN);
  if (!mpfr_number_p(x)) {
    raiseRunError(Failure::Overflow);
  }
  return bitsOf(x);
}

using BinaryOperation = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

Real10 rounded(BinaryOperation operation, Real10 a, Real10 b) {
  useExtendedRange();
  const View x(a);
  const View y(b);
  Scratch<kPrecision> r;
  return checkedResult(r.get(), operation(r.get(), x.get(), y.get(), MPFR_RNDN));
}

// The steps of the power operation that the x87 unit does in one instruction each (y * log2 x
// and 2^x - 1) are rounded here once, correctly, to 64 bits: each is evaluated to a wider
// precision and its rounding to 64 bits taken once that precision decides it (Ziv's strategy:
// mpfr_can_round, else again with 64 more bits).
constexpr mpfr_prec_t kFirstWidePrecision = 128;
constexpr mpfr_prec_t kMaxWidePrecision = 512;

// The kinds that power tells apart. A subnormal operand counts as zero.
enum class OperandKind { Zero, Finite, Infinite, NotANumber };

OperandKind classify(Real10 x) {
  const int biased = x.signAndExponent & Real10::kExponentMask;
  if (biased == 0) {
    return OperandKind::Zero;
  }
  if (biased == Real10::kExponentMask) {
    return (x.significand << 1) == 0 ? OperandKind::Infinite : OperandKind::NotANumber;
  }
  return OperandKind::Finite;
}

// t = y * log2(x), one rounding to 64 bits. x > 0. The product of y and a p-bit log2(x) is exact
// in p + 64 bits, and its error is below 2^(EXP(product) - p).
void yLog2X(mpfr_ptr t, mpfr_srcptr y, mpfr_srcptr x) {
  for (mpfr_prec_t p = kFirstWidePrecision;; p += 64) {
    Scratch<kMaxWidePrecision> logarithm(p);
    Scratch<kMaxWidePrecision + kPrecision> product(p + kPrecision);
    const bool exact = mpfr_log2(logarithm.get(), x, MPFR_RNDN) == 0;
    mpfr_mul(product.get(), logarithm.get(), y, MPFR_RNDN);
    if (exact || !mpfr_number_p(product.get()) || mpfr_zero_p(product.get()) ||
        p == kMaxWidePrecision ||
        mpfr_can_round(product.get(), p, MPFR_RNDN, MPFR_RNDZ, kPrecision + 1)) {
      mpfr_subnormalize(t, mpfr_set(t, product.get(), MPFR_RNDN), MPFR_RNDN);
      return;
    }
  }
}

// e = 2^f - 1 for 0 <= f <= 1/2, one rounding to 64 bits: expm1(f * ln 2) with a relative error
// below 2^(2 - p) at precision p, which holds however small f is.
void twoToXMinusOne(mpfr_ptr e, mpfr_srcptr f) {
  if (mpfr_zero_p(f)) {
    mpfr_set_zero(e, 1);
    return;
  }
  for (mpfr_prec_t p = kFirstWidePrecision;; p += 64) {
    Scratch<kMaxWidePrecision> ln2(p);
    Scratch<kMaxWidePrecision> wide(p);
    mpfr_const_log2(ln2.get(), MPFR_RNDN);
    mpfr_mul(wide.get(), f, ln2.get(), MPFR_RNDN);
    mpfr_expm1(wide.get(), wide.get(), MPFR_RNDN);
    if (p == kMaxWidePrecision ||
        mpfr_can_round(wide.get(), p - 2, MPFR_RNDN, MPFR_RNDZ, kPrecision + 1)) {
      mpfr_subnormalize(e, mpfr_set(e, wide.get(), MPFR_RNDN), MPFR_RNDN);
      return;
    }
  }
}

// 2^(y * log2 b) for b > 0, every step rounded to 64 bits.
Real10 exponential(Real10 b, Real10 y) {
  Scratch<kPrecision> t;
  yLog2X(t.get(), View(y).get(), View(b).get());
  if (!mpfr_number_p(t.get()) || mpfr_cmpabs(t.get(), View(Real10(Real8{32767.5})).get()) >= 0) {
    if (mpfr_sgn(t.get()) < 0) {
      return Real10{};
    }
    raiseRunError(Failure::Overflow);
  }
  Scratch<kPrecision> n;
  mpfr_rint(n.get(), t.get(), MPFR_RNDN);
  Scratch<kPrecision> f;
  mpfr_subnormalize(f.get(), mpfr_sub(f.get(), t.get(), n.get(), MPFR_RNDN), MPFR_RNDN);
  const bool fNegative = mpfr_sgn(f.get()) < 0;
  mpfr_abs(f.get(), f.get(), MPFR_RNDN);

  Scratch<kPrecision> g;
  twoToXMinusOne(g.get(), f.get());
  mpfr_add_ui(g.get(), g.get(), 1, MPFR_RNDN);
  if (fNegative) {
    mpfr_ui_div(g.get(), 1, g.get(), MPFR_RNDN);
  }
  if (mpfr_zero_p(n.get())) {
    return bitsOf(g.get());
  }
  Scratch<kPrecision> scaled;
  const int ternary =
      mpfr_mul_2si(scaled.get(), g.get(), mpfr_get_si(n.get(), MPFR_RNDN), MPFR_RNDN);
  return checkedResult(scaled.get(), ternary);
}

}  // namespace

Real10 Real10::fromExtended(long double x) {
  useExtendedRange();
  Scratch<kPrecision> r;
  const int ternary = mpfr_set_ld(r.get(), x, MPFR_RNDN);
  mpfr_subnormalize(r.get(), ternary, MPFR_RNDN);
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
  const float stored = mpfr_get_flt(View(x).get(), MPFR_RNDN);
  if (std::isinf(stored)) {
    raiseRunError(Failure::Overflow);
  }
  return Real4{stored};
}

void setArithmeticMode() {}

std::int16_t roundToInt16(Real10 value) {
  useExtendedRange();
  Scratch<kPrecision> whole;
  mpfr_rint(whole.get(), View(value).get(), MPFR_RNDN);
  if (mpfr_cmp_si(whole.get(), -32768) < 0 || mpfr_cmp_si(whole.get(), 32767) > 0) {
    raiseRunError(Failure::Overflow);
  }
  return static_cast<std::int16_t>(mpfr_get_si(whole.get(), MPFR_RNDN));
}

Real10 int16ToReal(std::int16_t value) {
  Real10 r;
  if (value == 0) {
    return r;
  }
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  r.significand = magnitude << shift;
  r.signAndExponent =
      static_cast<std::uint16_t>((63 - shift + Real10::kBias) | (value < 0 ? Real10::kSignBit : 0));
  return r;
}

Real10 powerOf(Real10 base, Real10 exponent) {
  useExtendedRange();
  const OperandKind baseKind = classify(base);
  const OperandKind exponentKind = classify(exponent);

  // An infinite or NaN operand cannot arise, since every operation that would make one has
  // already ended the run; treat it as the invalid operation it would be.
  if (baseKind == OperandKind::Infinite || baseKind == OperandKind::NotANumber ||
      exponentKind == OperandKind::Infinite || exponentKind == OperandKind::NotANumber) {
    raiseRunError(Failure::Overflow);
  }
  if (exponentKind == OperandKind::Zero) {
    return int16ToReal(1);
  }
  if (baseKind == OperandKind::Zero) {
    if (exponent.negative()) {
      raiseRunError(Failure::IllegalFunctionCall);
    }
    return Real10{};
  }
  if (!base.negative()) {
    return exponential(base, exponent);
  }
  // A negative base needs a whole exponent of magnitude 1 to below 2^64; the sign of the result
  // follows the exponent's parity.
  const View y(exponent);
  if (!mpfr_integer_p(y.get()) || mpfr_cmpabs_ui(y.get(), 1) < 0 || mpfr_get_exp(y.get()) > 64) {
    raiseRunError(Failure::IllegalFunctionCall);
  }
  Scratch<kPrecision> magnitude;
  mpfr_abs(magnitude.get(), y.get(), MPFR_RNDN);
  const bool odd = (mpfr_get_ui(magnitude.get(), MPFR_RNDN) & 1) != 0;
  const Real10 result = exponential(abs(base), exponent);
  return odd ? -result : result;
}

}  // namespace varntess::mpfr
