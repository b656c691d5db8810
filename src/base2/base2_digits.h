#pragma once

#include "program/program_variables.h"
#include "services/real.h"

// The digits of the base-2 renderings, computed without printing.
namespace varntess {

// The kind of line a rendering prints.
enum class Base2Rendering { NonNegative, Negative };

// The bound of the non-negative test, a single-precision value near -0.000009 widened.
Real8 nonNegativeBound();

// tenfoldValue := x * 10 rounded to a whole number (ties to even; "Overflow" outside 16 bits).
void computeTenfoldValue(ProgramVariables& v, Real8 x);

// The digit loop: binaryDigitsValue accumulates 10^k for each power of two 2^k taken out of
// target, highest first, so the binary digits of target read as a decimal number.
void runDigitLoop(ProgramVariables& v, const Real8& target);

// binaryDigitsValue of tenfoldValue (>= 0).
void renderNonNegativeDigits(ProgramVariables& v);

// complementValue for tenfoldValue <= -1: nine-place prefix aside, the seven low places of the
// 16-bit two's complement of tenfoldValue, written as a decimal number.
void renderComplementValue(ProgramVariables& v);

// Ten times x, rounded, dispatched to the rendering for its sign: binaryDigitsValue holds the
// digits of a value of 0 or more, complementValue the tail of a negative one.
Base2Rendering renderBase2Digits(ProgramVariables& v, Real8 x);

}  // namespace varntess
