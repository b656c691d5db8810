/*
 * Turns ten times a number, rounded, into binary digits held as a decimal number, so that 5
 * becomes 101. renderBase2Digits sets tenfoldValue first and then picks a path by its sign; both
 * paths go through runDigitLoop, once for 0 or more and twice for a negative value. The working
 * values live in v, and each path resets them before the loop, which takes them as it finds them.
 */
#include "base2/base2_digits.h"

#include "services/arithmetic.h"
#include "services/run_error.h"

namespace varntess {

namespace {

constexpr Real8 kTwo{2.0};
constexpr Real8 kTen{10.0};
constexpr Real8 kZero{0.0};
constexpr Real8 kExponentStep{1.0};
constexpr Real8 kMinusOne{-1.0};
constexpr Real4 kTailBase{1111111.0f};  // seven ones

}  // namespace

// tenfoldValue is whole when it is tested, so a bound strictly between -1 and 0 admits 0 and turns
// away -1.
Real8 nonNegativeBound() {
  return Real8{static_cast<double>(-9.0000012278324e-06f)};
}

void computeTenfoldValue(ProgramVariables& v, Real8 x) {
  enterCallSite(CallSite{3, 0x0110});
  v.base2.tenfoldValue = store8(int16ToReal(roundToInt16(x * kTen)));
}

// Needs digits, digitConsumed and bitExponent at zero, digitRemainder equal to target, and a whole
// target of 0 or more, because only a remainder of exactly zero ends the loop. For target 5 the
// inner loop climbs to 2^2, giving digits 100 and remainder 1; the next pass adds 1, giving 101
// and remainder 0.
void runDigitLoop(ProgramVariables& v, const Real8& target) {
  Base2Values& b = v.base2;
  Real4& digits = binaryDigitsValue(v);
  enterCallSite(CallSite{3, 0x0120});
  while (compareValues(b.digitRemainder, kZero) != Ordering::Equal) {
    while (atMost(power(kTwo, b.bitExponent), b.digitRemainder)) {
      b.digitWeight = store8(power(kTen, b.bitExponent));
      b.bitWeight = store8(power(kTwo, b.bitExponent));
      b.bitExponent = store8(b.bitExponent + kExponentStep);
    }
    digits = store4(digits + b.digitWeight);
    // The search restarts at 2^0 because the next power may lie several places lower.
    b.bitExponent = kZero;
    b.digitConsumed = store8(b.digitConsumed + b.bitWeight);
    b.digitRemainder = store8(target - b.digitConsumed);
  }
}

void renderNonNegativeDigits(ProgramVariables& v) {
  Base2Values& b = v.base2;
  binaryDigitsValue(v) = Real4{0.0f};
  b.digitRemainder = b.tenfoldValue;
  b.digitConsumed = kZero;
  b.bitExponent = kZero;
  b.digitWeight = kZero;
  runDigitLoop(v, b.tenfoldValue);
}

// For -5 the ceiling power is 8. The first run renders 7 as 111, and 1111111 - 111 leaves 1111000;
// the second renders 8 - 5 = 3 as 11, and the sum is 1111011.
void renderComplementValue(ProgramVariables& v) {
  Base2Values& b = v.base2;
  Real4& digits = binaryDigitsValue(v);
  b.complementPhase = Real4{0.0f};
  digits = Real4{0.0f};
  b.bitExponent = kZero;
  b.digitWeight = kZero;
  b.digitConsumed = kZero;

  // The smallest power of two not below the magnitude.
  enterCallSite(CallSite{3, 0x0130});
  while (compareValues(power(kTwo, b.bitExponent), abs(b.tenfoldValue)) == Ordering::Less) {
    b.bitExponent = store8(b.bitExponent + kExponentStep);
  }
  b.ceilingPower = store8(power(kTwo, b.bitExponent));

  // First run: the ones below the ceiling power; second run: ceilingPower - n in those places.
  b.renderTarget = store8(b.ceilingPower + kMinusOne);
  b.bitExponent = kZero;
  b.digitRemainder = b.renderTarget;
  b.digitWeight = kZero;
  digits = Real4{0.0f};
  b.digitConsumed = kZero;
  for (;;) {
    runDigitLoop(v, b.renderTarget);
    enterCallSite(CallSite{3, 0x0140});
    // The phase is 0 only after the first run. It becomes 1 here and 2 before the second run,
    // whose end then leaves the loop.
    if (atMost(b.complementPhase, Real4{0.0f})) {
      b.complementValue = store8(kTailBase - digits);
      b.complementPhase = Real4{1.0f};
    }
    if (compareValues(b.complementPhase, Real4{2.0f}) == Ordering::Equal) {
      break;
    }
    b.renderTarget = store8(b.ceilingPower - abs(b.tenfoldValue));
    b.digitRemainder = store8(b.ceilingPower - abs(b.tenfoldValue));
    b.digitConsumed = kZero;
    digits = Real4{0.0f};
    b.bitExponent = kZero;
    b.complementPhase = Real4{2.0f};
  }
  enterCallSite(CallSite{3, 0x0150});
  b.complementValue = store8(digits + b.complementValue);
}

Base2Rendering renderBase2Digits(ProgramVariables& v, Real8 x) {
  computeTenfoldValue(v, x);
  Base2Rendering rendering = Base2Rendering::NonNegative;
  // Two separate tests; for a whole tenfoldValue exactly one of them holds.
  if (compareValues(v.base2.tenfoldValue, nonNegativeBound()) == Ordering::Greater) {
    renderNonNegativeDigits(v);
  }
  if (compareValues(v.base2.tenfoldValue, kZero) == Ordering::Less) {
    renderComplementValue(v);
    rendering = Base2Rendering::Negative;
  }
  return rendering;
}

}  // namespace varntess
