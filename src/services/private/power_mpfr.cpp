// The software backend's power operation: 2^(y * log2 b), its two transcendental steps (which the
// x87 unit does in one instruction each) rounded once, correctly, to 64 bits, and every other step
// rounded to 64 bits as one operation of the unit.
#include "services/private/mpfr_bridge.h"
#include "services/private/power_fast_path_mpfr.h"

namespace varntess::mpfr {

using bridge::bitsOf;
using bridge::checkedResult;
using bridge::kPrecision;
using bridge::roundIfSubnormal;
using bridge::Scratch;
using bridge::significandOf;
using bridge::useExtendedRange;
using bridge::View;
using bridge::wholeMagnitude;
using bridge::wholeWithSign;

namespace {

// Each of the two steps is first tried on the fast path (power_fast_path_mpfr.h); where that does
// not decide the rounding, it is evaluated to a wider precision and its rounding to 64 bits taken
// once that precision decides it (Ziv's strategy: mpfr_can_round, else again with 64 more bits).
constexpr mpfr_prec_t kFirstWidePrecision = 128;
constexpr mpfr_prec_t kMaxWidePrecision = 512;

bool gFastPathEnabled = true;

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
  if (gFastPathEnabled && significandOf(x) != std::uint64_t{1} << 63 &&
      fast_path::yLog2X(t, y, x)) {
    return;
  }
  for (mpfr_prec_t p = kFirstWidePrecision;; p += 64) {
    Scratch<kMaxWidePrecision> logarithm(p);
    Scratch<kMaxWidePrecision + kPrecision> product(p + kPrecision);
    const bool exact = mpfr_log2(logarithm.get(), x, MPFR_RNDN) == 0;
    mpfr_mul(product.get(), logarithm.get(), y, MPFR_RNDN);
    if (exact || !mpfr_number_p(product.get()) || mpfr_zero_p(product.get()) ||
        p == kMaxWidePrecision ||
        mpfr_can_round(product.get(), p, MPFR_RNDN, MPFR_RNDZ, kPrecision + 1)) {
      roundIfSubnormal(t, mpfr_set(t, product.get(), MPFR_RNDN));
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
  if (gFastPathEnabled && fast_path::twoToXMinusOne(e, f)) {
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
      roundIfSubnormal(e, mpfr_set(e, wide.get(), MPFR_RNDN));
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
  roundIfSubnormal(f.get(), mpfr_sub(f.get(), t.get(), n.get(), MPFR_RNDN));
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
  // |n| <= 32768, as |t| < 32767.5.
  Scratch<kPrecision> scaled;
  const int ternary = mpfr_mul_2si(scaled.get(), g.get(), wholeWithSign(n.get()), MPFR_RNDN);
  return checkedResult(scaled.get(), ternary);
}

}  // namespace

// The tables of power's fast path are built here, at start-up, rather than in the first power.
void setArithmeticMode() {
  fast_path::prepareTables();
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
  const bool odd = (wholeMagnitude(magnitude.get()) & 1) != 0;
  const Real10 result = exponential(abs(base), exponent);
  return odd ? -result : result;
}

void detail::usePowerFastPath(bool enabled) {
  gFastPathEnabled = enabled;
}

}  // namespace varntess::mpfr
