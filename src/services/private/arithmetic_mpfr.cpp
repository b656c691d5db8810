// The software backend's operations. Each one wraps its operands in MPFR views of their bits
// (MPFR's custom interface: the significand lives in a limb on the stack), rounds its result to
// 64 bits in the double-extended exponent range, lets mpfr_subnormalize give a result below the
// normal range the one rounding of a subnormal, and reads the bits back. Nothing is allocated.
//
// 64-bit values cross into MPFR as uintmax_t (its _uj functions): `unsigned long` has only 32 bits
// on some machines (WebAssembly's wasm32 among them). MPFR declares those functions when asked
// to, and they need intmax_t declared before <mpfr.h>: an order that include sorting would undo.
// clang-format off
#include <cstdint>
#define MPFR_USE_INTMAX_T 1
#include <gmp.h>
#include <mpfr.h>
// clang-format on

#include <bit>
#include <cmath>
#include <cstddef>

#include "services/private/real_mpfr.h"
#include "services/run_error.h"

#if MPFR_VERSION < MPFR_VERSION_NUM(4, 0, 0)
#error "the mpfr arithmetic backend needs GNU MPFR 4.0 or later"
#endif

static_assert(GMP_NUMB_BITS == 64 && sizeof(mp_limb_t) == sizeof(std::uint64_t),
              "one GMP limb must hold the 64-bit significand");
static_assert(sizeof(std::uintmax_t) >= sizeof(std::uint64_t), "uintmax_t must hold 64 bits");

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

// The magnitude of a whole 64-bit number below 2^64, read from its bits (mpfr_get_si and
// mpfr_get_ui allocate a temporary).
std::uint64_t wholeMagnitude(mpfr_ptr x) {
  if (mpfr_zero_p(x)) {
    return 0;
  }
  const mpfr_exp_t exponent = mpfr_get_exp(x);  // 1 to 64
  const auto limb = *static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  return exponent >= 64 ? limb : limb >> (64 - exponent);
}

// A whole number of magnitude at most 2^31 - 1 (a long on every machine), with its sign.
long wholeWithSign(mpfr_ptr x) {
  const auto magnitude = static_cast<long>(wholeMagnitude(x));
  return mpfr_sgn(x) < 0 ? -magnitude : magnitude;
}

// mpfr_subnormalize, called only for a value below the normal range (the only one it changes).
void roundIfSubnormal(mpfr_ptr x, int ternary) {
  if (mpfr_regular_p(x) && mpfr_get_exp(x) < kMinNormalExponent) {
    mpfr_subnormalize(x, ternary, MPFR_RNDN);
  }
}

// The result of one operation, already rounded to 64 bits with the given ternary value: rounded
// once more if it is subnormal; an infinity or a NaN means it overflowed or was invalid.
Real10 checkedResult(mpfr_ptr x, int ternary) {
  roundIfSubnormal(x, ternary);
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

// The fast path of the two steps: the same correctly rounded results from 128-bit fixed-point
// arithmetic and tables, when a bound on its error shows which way the rounding to 64 bits goes;
// otherwise (rarely: an argument near 1, a tiny fraction, a value near a rounding boundary) the
// MPFR evaluation above decides. A fraction in Q0.128 is an unsigned 128-bit integer times 2^-128.
__extension__ typedef unsigned __int128 U128;

bool fastPathEnabled = true;

// The high 128 bits of the 256-bit product: rounded down, so it is below the exact one by less
// than one unit.
U128 mulHigh(U128 a, U128 b) {
  const auto a0 = static_cast<std::uint64_t>(a);
  const auto a1 = static_cast<std::uint64_t>(a >> 64);
  const auto b0 = static_cast<std::uint64_t>(b);
  const auto b1 = static_cast<std::uint64_t>(b >> 64);
  const U128 p01 = static_cast<U128>(a0) * b1;
  const U128 p10 = static_cast<U128>(a1) * b0;
  const U128 middle = ((static_cast<U128>(a0) * b0) >> 64) + static_cast<std::uint64_t>(p01) +
                      static_cast<std::uint64_t>(p10);
  return static_cast<U128>(a1) * b1 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
}

// A value of [0, 1] to the nearest Q0.128, modulo 1: the table's log2(2) = 1 gives 0, as the
// fixed-point sums below are taken modulo 2^128 anyway.
U128 toQ128(mpfr_srcptr value) {
  Scratch<256> w;
  mpfr_frac(w.get(), value, MPFR_RNDN);
  mpfr_mul_2si(w.get(), w.get(), 64, MPFR_RNDN);
  const std::uint64_t high = mpfr_get_uj(w.get(), MPFR_RNDZ);
  mpfr_frac(w.get(), w.get(), MPFR_RNDN);  // exact: w's bits below its whole part
  mpfr_mul_2si(w.get(), w.get(), 64, MPFR_RNDN);
  Scratch<256> low;
  mpfr_rint(low.get(), w.get(), MPFR_RNDN);
  U128 result = (static_cast<U128>(high) << 64);
  if (mpfr_cmp_ui_2exp(low.get(), 1, 64) >= 0) {
    return result + (static_cast<U128>(1) << 64);
  }
  return result + mpfr_get_uj(low.get(), MPFR_RNDN);
}

constexpr int kLogSeriesTerms = 14;  // v < 2^-9.99: v^14 / 14 < 2^-139
constexpr int kExpSeriesTerms = 12;  // w < 2^-8.5: w^12 / 12! < 2^-130

// Tables and constants, computed once with MPFR at 256 bits.
struct FastTables {
  // log2: the argument's significand m in [1 + i/1024, 1 + (i+1)/1024) times a 21-bit
  // reciprocal R_i <= 2^20 / (1 + (i+1)/1024) gives 1 - v with 0 < v < 2^-9.99; log2(2^20 / R_i)
  // in Q0.128.
  std::uint32_t logReciprocal[1024] = {};
  U128 logOffset[1024] = {};
  U128 inverse[kLogSeriesTerms + 1] = {};  // 1/n for n >= 2
  U128 log2eMinusOne = 0;
  // 2^f - 1: f = j/256 + g; 2^(j/256) - 1 in Q0.128 for j = 0 to 128, ln 2, and 1/n! for n >= 2.
  U128 twoToJMinusOne[129] = {};
  U128 ln2 = 0;
  U128 inverseFactorial[kExpSeriesTerms + 1] = {};

  FastTables() {
    Scratch<256> a;
    Scratch<256> b;
    for (unsigned i = 0; i < 1024; ++i) {
      logReciprocal[i] = static_cast<std::uint32_t>((std::uint64_t{1} << 30) / (1025 + i));
      mpfr_set_ui_2exp(a.get(), 1, 20, MPFR_RNDN);
      mpfr_div_ui(a.get(), a.get(), logReciprocal[i], MPFR_RNDN);
      mpfr_log2(a.get(), a.get(), MPFR_RNDN);
      logOffset[i] = toQ128(a.get());
    }
    for (unsigned long n = 2; n <= kLogSeriesTerms; ++n) {
      mpfr_set_ui(a.get(), 1, MPFR_RNDN);
      mpfr_div_ui(a.get(), a.get(), n, MPFR_RNDN);
      inverse[n] = toQ128(a.get());
    }
    mpfr_const_log2(a.get(), MPFR_RNDN);
    ln2 = toQ128(a.get());
    mpfr_ui_div(a.get(), 1, a.get(), MPFR_RNDN);
    mpfr_sub_ui(a.get(), a.get(), 1, MPFR_RNDN);
    log2eMinusOne = toQ128(a.get());
    for (unsigned long j = 0; j <= 128; ++j) {
      mpfr_set_ui(a.get(), j, MPFR_RNDN);
      mpfr_div_ui(a.get(), a.get(), 256, MPFR_RNDN);
      mpfr_exp2(b.get(), a.get(), MPFR_RNDN);
      mpfr_sub_ui(b.get(), b.get(), 1, MPFR_RNDN);
      twoToJMinusOne[j] = toQ128(b.get());
    }
    mpfr_set_ui(a.get(), 1, MPFR_RNDN);
    for (unsigned long n = 2; n <= kExpSeriesTerms; ++n) {
      mpfr_div_ui(a.get(), a.get(), n, MPFR_RNDN);
      inverseFactorial[n] = toQ128(a.get());
    }
  }
};

const FastTables& fastTables() {
  static const FastTables tables;
  return tables;
}

// The significand and MPFR exponent of a regular 64-bit number.
std::uint64_t significandOf(mpfr_srcptr x) {
  return *static_cast<const mp_limb_t*>(mpfr_custom_get_significand(const_cast<mpfr_ptr>(x)));
}

// Rounds value + error (|error| <= bound, in the value's units) to 64 bits when the bound decides
// it: the kept 64 bits, their scale (a power of two) and whether it was decided. The value's top
// 64 bits are `kept`, the next 64 `below`, and `below` is exact to within `bound + 1` units.
bool roundedIfDecided(std::uint64_t kept, std::uint64_t below, U128 bound, std::uint64_t& result,
                      bool& carried) {
  const std::uint64_t half = std::uint64_t{1} << 63;
  const std::uint64_t distance = below >= half ? below - half : half - below;
  if (bound + 1 >= distance) {
    return false;
  }
  result = kept + (below >= half ? 1 : 0);
  carried = result == 0;
  if (carried) {
    result = half;
  }
  return true;
}

// t = y * log2(x) for x > 0 not a power of two, rounded to 64 bits, when the fast path decides.
bool fastYLog2X(mpfr_ptr t, mpfr_srcptr y, mpfr_srcptr x) {
  const FastTables& tables = fastTables();
  const std::uint64_t m = significandOf(x);  // m / 2^63 in [1, 2)
  const long k = mpfr_get_exp(x) - 1;        // x = (m / 2^63) * 2^k
  const unsigned i = static_cast<unsigned>((m >> 53) & 0x3FF);
  // 1 - v = m * R_i / 2^83, exact; v in Q0.128.
  const U128 z = static_cast<U128>(m) * tables.logReciprocal[i];
  const U128 v = ((static_cast<U128>(1) << 83) - z) << 45;
  U128 p = tables.inverse[kLogSeriesTerms];
  for (int n = kLogSeriesTerms - 1; n >= 2; --n) {
    p = tables.inverse[n] + mulHigh(v, p);
  }
  const U128 s = v + mulHigh(v, mulHigh(v, p));                     // -ln(1 - v)
  const U128 log2Of1MinusV = s + mulHigh(s, tables.log2eMinusOne);  // -log2(1 - v)
  const U128 fraction = tables.logOffset[i] - log2Of1MinusV;        // log2(m / 2^63), within 2^-125
  // |log2 x| as wholePart + magnitude / 2^128.
  std::uint64_t wholePart = 0;
  U128 magnitude = fraction;
  const bool logNegative = k < 0;
  if (k >= 0) {
    wholePart = static_cast<std::uint64_t>(k);
  } else {
    wholePart = static_cast<std::uint64_t>(-k - 1);
    magnitude = -fraction;  // 2^128 - fraction; fraction > 0 as m > 2^63
  }
  // |y| * |log2 x| * 2^128 as four limbs, low first.
  const std::uint64_t yBits = significandOf(y);
  const U128 low = static_cast<U128>(yBits) * static_cast<std::uint64_t>(magnitude);
  const U128 middle = static_cast<U128>(yBits) * static_cast<std::uint64_t>(magnitude >> 64) +
                      static_cast<std::uint64_t>(low >> 64);
  const U128 high = static_cast<U128>(yBits) * wholePart + static_cast<std::uint64_t>(middle >> 64);
  const std::uint64_t limbs[4] = {
      static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(middle),
      static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(high >> 64)};
  int bitLength = 0;
  for (int w = 3; w >= 0; --w) {
    if (limbs[w] != 0) {
      bitLength = 64 * w + 64 - std::countl_zero(limbs[w]);
      break;
    }
  }
  if (bitLength < 128 + 8) {
    return false;
  }
  const auto bitsFrom = [&](int lowest) {
    const int word = lowest / 64;
    const int shift = lowest % 64;
    const U128 window = static_cast<U128>(limbs[word]) |
                        (word + 1 < 4 ? static_cast<U128>(limbs[word + 1]) << 64 : 0);
    return static_cast<std::uint64_t>(window >> shift);
  };
  // The error of |log2 x| is below 16 units of 2^-128, so the product's below 16 |y| units.
  const U128 bound = (static_cast<U128>(yBits) * 16) >> (bitLength - 128);
  std::uint64_t rounded = 0;
  bool carried = false;
  if (!roundedIfDecided(bitsFrom(bitLength - 64), bitsFrom(bitLength - 128), bound, rounded,
                        carried)) {
    return false;
  }
  const long scale = (bitLength - 64) + (carried ? 1 : 0) - 128 + (mpfr_get_exp(y) - 64);
  mpfr_set_uj_2exp(t, rounded, scale, MPFR_RNDN);
  if (logNegative != (mpfr_sgn(y) < 0)) {
    mpfr_neg(t, t, MPFR_RNDN);
  }
  return true;
}

// e = 2^f - 1 for 2^-60 <= f <= 1/2, rounded to 64 bits, when the fast path decides.
bool fastTwoToXMinusOne(mpfr_ptr e, mpfr_srcptr f) {
  const long exponent = mpfr_get_exp(f);  // f = (m / 2^64) * 2^exponent, exponent <= 0
  if (exponent < -59 || exponent > 0) {
    return false;
  }
  const FastTables& tables = fastTables();
  const U128 fixed = static_cast<U128>(significandOf(f)) << (64 + exponent);
  const auto j = static_cast<unsigned>(fixed >> 120);
  const U128 g = fixed - (static_cast<U128>(j) << 120);  // below 2^-8
  const U128 w = mulHigh(g, tables.ln2);
  U128 p = tables.inverseFactorial[kExpSeriesTerms];
  for (int n = kExpSeriesTerms - 1; n >= 2; --n) {
    p = tables.inverseFactorial[n] + mulHigh(w, p);
  }
  const U128 expm1 = w + mulHigh(w, mulHigh(w, p));  // 2^g - 1
  const U128 a = tables.twoToJMinusOne[j];
  const U128 value = a + expm1 + mulHigh(a, expm1);  // within 16 units of 2^-128
  // f >= 2^-60 makes value >= 2^-61, so its high half is not zero.
  const int bitLength = 128 - std::countl_zero(static_cast<std::uint64_t>(value >> 64));
  if (bitLength < 64 + 16) {
    return false;
  }
  // The bits below the kept 64, scaled so that half a unit of the last kept bit is 2^63.
  const int below = bitLength - 64;
  const U128 remainder = value & ((static_cast<U128>(1) << below) - 1);
  const auto belowBits = static_cast<std::uint64_t>(remainder << (128 - below) >> 64);
  const U128 bound = static_cast<U128>(16) << (64 - below);
  std::uint64_t rounded = 0;
  bool carried = false;
  if (!roundedIfDecided(static_cast<std::uint64_t>(value >> below), belowBits, bound, rounded,
                        carried)) {
    return false;
  }
  mpfr_set_uj_2exp(e, rounded, below + (carried ? 1 : 0) - 128, MPFR_RNDN);
  return true;
}

// t = y * log2(x), one rounding to 64 bits. x > 0. The product of y and a p-bit log2(x) is exact
// in p + 64 bits, and its error is below 2^(EXP(product) - p).
void yLog2X(mpfr_ptr t, mpfr_srcptr y, mpfr_srcptr x) {
  if (fastPathEnabled && significandOf(x) != std::uint64_t{1} << 63 && fastYLog2X(t, y, x)) {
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
  if (fastPathEnabled && fastTwoToXMinusOne(e, f)) {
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

Real10 Real10::fromExtended(long double x) {
  useExtendedRange();
  Scratch<kPrecision> r;
  const int ternary = mpfr_set_ld(r.get(), x, MPFR_RNDN);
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

// The tables of power's fast path are built here, at start-up, rather than in the first power.
void setArithmeticMode() {
  fastTables();
}

std::int16_t roundToInt16(Real10 value) {
  useExtendedRange();
  Scratch<kPrecision> whole;
  mpfr_rint(whole.get(), View(value).get(), MPFR_RNDN);
  if (mpfr_cmp_si(whole.get(), -32768) < 0 || mpfr_cmp_si(whole.get(), 32767) > 0) {
    raiseRunError(Failure::Overflow);
  }
  return static_cast<std::int16_t>(wholeWithSign(whole.get()));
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
  const bool odd = (wholeMagnitude(magnitude.get()) & 1) != 0;
  const Real10 result = exponential(abs(base), exponent);
  return odd ? -result : result;
}

void detail::usePowerFastPath(bool enabled) {
  fastPathEnabled = enabled;
}

}  // namespace varntess::mpfr
