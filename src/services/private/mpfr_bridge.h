#pragma once

// The bridge between the 80-bit value and GNU MPFR, for the software backend's sources. A Real10
// is wrapped in an MPFR view of its bits (MPFR's custom interface: the significand lives in a limb
// on the stack); a result is rounded to 64 bits in the double-extended exponent range, a result
// below the normal range gets the one rounding of a subnormal from mpfr_subnormalize, and its bits
// are read back. Nothing is allocated.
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
#include <cstddef>

#include "services/private/real_mpfr.h"
#include "services/run_error.h"

#if MPFR_VERSION < MPFR_VERSION_NUM(4, 0, 0)
#error "the mpfr arithmetic backend needs GNU MPFR 4.0 or later"
#endif

static_assert(GMP_NUMB_BITS == 64 && sizeof(mp_limb_t) == sizeof(std::uint64_t),
              "one GMP limb must hold the 64-bit significand");
static_assert(sizeof(std::uintmax_t) >= sizeof(std::uint64_t), "uintmax_t must hold 64 bits");

namespace varntess::mpfr::bridge {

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
inline void useExtendedRange() {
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
inline Real10 bitsOf(mpfr_ptr x) {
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
inline std::uint64_t wholeMagnitude(mpfr_ptr x) {
  if (mpfr_zero_p(x)) {
    return 0;
  }
  const mpfr_exp_t exponent = mpfr_get_exp(x);  // 1 to 64
  const auto limb = *static_cast<const mp_limb_t*>(mpfr_custom_get_significand(x));
  return exponent >= 64 ? limb : limb >> (64 - exponent);
}

// A whole number of magnitude at most 2^31 - 1 (a long on every machine), with its sign.
inline long wholeWithSign(mpfr_ptr x) {
  const auto magnitude = static_cast<long>(wholeMagnitude(x));
  return mpfr_sgn(x) < 0 ? -magnitude : magnitude;
}

// mpfr_subnormalize, called only for a value below the normal range (the only one it changes).
inline void roundIfSubnormal(mpfr_ptr x, int ternary) {
  if (mpfr_regular_p(x) && mpfr_get_exp(x) < kMinNormalExponent) {
    mpfr_subnormalize(x, ternary, MPFR_RNDN);
  }
}

// The result of one operation, already rounded to 64 bits with the given ternary value: rounded
// once more if it is subnormal; an infinity or a NaN means it overflowed or was invalid.
inline Real10 checkedResult(mpfr_ptr x, int ternary) {
  roundIfSubnormal(x, ternary);
  if (!mpfr_number_p(x)) {
    raiseRunError(Failure::Overflow);
  }
  return bitsOf(x);
}

// The significand of a regular 64-bit number.
inline std::uint64_t significandOf(mpfr_srcptr x) {
  return *static_cast<const mp_limb_t*>(mpfr_custom_get_significand(const_cast<mpfr_ptr>(x)));
}

}  // namespace varntess::mpfr::bridge
