// The power operation and the arithmetic settings of the x87 backend, in x87 instructions.
#include <cmath>
#include <cstdint>

#include "services/private/real_x87.h"
#include "services/run_error.h"

namespace varntess::x87 {

namespace {

// x87 control word of the run:
//   bits 0-5   exception masks (all set: results are checked explicitly instead of trapping)
//   bit  6     reserved, reads as 1
//   bits 8-9   precision control 11 = 64-bit significand
//   bits 10-11 rounding control 00 = to nearest, ties to even
constexpr std::uint16_t kControlWord = 0x037F;

// The kinds that power tells apart. A subnormal operand counts as zero.
enum class OperandKind { Zero, Finite, Infinite, NotANumber };

OperandKind classify(long double x) {
  switch (std::fpclassify(x)) {
    case FP_ZERO:
    case FP_SUBNORMAL:
      return OperandKind::Zero;
    case FP_INFINITE:
      return OperandKind::Infinite;
    case FP_NAN:
      return OperandKind::NotANumber;
    default:
      return OperandKind::Finite;
  }
}

// y * log2(x) in one x87 operation with one rounding. x > 0.
long double yLog2X(long double y, long double x) {
  long double result;
  asm("fyl2x" : "=t"(result) : "0"(x), "u"(y) : "st(1)");
  return result;
}

// The nearest whole number in the current rounding mode (to nearest, ties to even).
long double roundToWhole(long double x) {
  asm("frndint" : "+t"(x));
  return x;
}

// 2^x - 1 for |x| <= 1.
long double twoToXMinusOne(long double x) {
  asm("f2xm1" : "+t"(x));
  return x;
}

// x * 2^n for a whole n, exact unless the result leaves the format.
long double scaleByPowerOfTwo(long double x, long double n) {
  long double result;
  asm("fscale" : "=t"(result) : "0"(x), "u"(n));
  return result;
}

// 2^(y * log2 b) for b > 0.
long double exponential(long double b, long double y) {
  const long double t = yLog2X(y, b);
  if (std::fabs(t) >= 32767.5L) {
    if (t < 0.0L) {
      return 0.0L;
    }
    raiseRunError(Failure::Overflow);
  }
  const long double n = roundToWhole(t);
  const long double f = t - n;
  long double g = 1.0L + twoToXMinusOne(std::fabs(f));
  if (f < 0.0L) {
    g = 1.0L / g;
  }
  if (n == 0.0L) {
    return g;
  }
  const long double scaled = scaleByPowerOfTwo(g, n);
  if (std::isinf(scaled)) {
    raiseRunError(Failure::Overflow);
  }
  return scaled;
}

}  // namespace

void setArithmeticMode() {
  const std::uint16_t word = kControlWord;
  asm volatile("fldcw %0" : : "m"(word));
}

Real10 powerOf(Real10 base, Real10 exponent) {
  const long double b = base.value;
  const long double y = exponent.value;
  const OperandKind baseKind = classify(b);
  const OperandKind exponentKind = classify(y);

  // An infinite or NaN operand cannot arise, since every operation that would make one has
  // already ended the run; treat it as the invalid operation it would be.
  if (baseKind == OperandKind::Infinite || baseKind == OperandKind::NotANumber ||
      exponentKind == OperandKind::Infinite || exponentKind == OperandKind::NotANumber) {
    raiseRunError(Failure::Overflow);
  }
  if (exponentKind == OperandKind::Zero) {
    return Real10::fromExtended(1.0L);
  }
  if (baseKind == OperandKind::Zero) {
    if (y < 0.0L) {
      raiseRunError(Failure::IllegalFunctionCall);
    }
    return Real10::fromExtended(0.0L);
  }
  if (b > 0.0L) {
    return Real10::fromExtended(exponential(b, y));
  }
  // A negative base needs a whole exponent of magnitude 1 to below 2^64; the sign of the result
  // follows the exponent's parity.
  const long double magnitude = std::fabs(y);
  if (roundToWhole(y) != y || magnitude < 1.0L || magnitude >= 0x1p64L) {
    raiseRunError(Failure::IllegalFunctionCall);
  }
  const bool odd = std::fmod(magnitude, 2.0L) == 1.0L;
  const long double result = exponential(-b, y);
  return Real10::fromExtended(odd ? -result : result);
}

std::int16_t roundToInt16(Real10 value) {
  const long double whole = roundToWhole(value.value);
  if (!(whole >= -32768.0L && whole <= 32767.0L)) {
    raiseRunError(Failure::Overflow);
  }
  return static_cast<std::int16_t>(whole);
}

}  // namespace varntess::x87
