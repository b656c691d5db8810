// The fast path of power's two steps in 128-bit fixed point, with its tables. A fraction in Q0.128
// is an unsigned 128-bit integer times 2^-128.
#include "services/private/power_fast_path_mpfr.h"

#include <bit>
#include <cstdint>

namespace varntess::mpfr::fast_path {

using bridge::Scratch;
using bridge::significandOf;

namespace {

__extension__ typedef unsigned __int128 U128;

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

}  // namespace

void prepareTables() {
  fastTables();
}

bool yLog2X(mpfr_ptr t, mpfr_srcptr y, mpfr_srcptr x) {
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

bool twoToXMinusOne(mpfr_ptr e, mpfr_srcptr f) {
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

}  // namespace varntess::mpfr::fast_path
