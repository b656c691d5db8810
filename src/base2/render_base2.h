#pragma once

#include "base2/base2_digits.h"
#include "program/program_variables.h"
#include "services/print_channel.h"
#include "services/real.h"

namespace varntess {

// Prints ten times x, rounded, in base 2: the digits of a value of 0 or more as a Real4 number,
// or "111111111" and the seven-place complement tail for a negative value.
void renderBase2(ProgramVariables& v, PrintChannels& io, Real8 x);

}  // namespace varntess
