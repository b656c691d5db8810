#pragma once

#include <string>

#include "services/real.h"

namespace varntess {

// The numeric text form of a stored value: the sign position ("-" or a space), then at most 16
// (Real8) or 7 (Real4) significant digits in fixed form or exponent form ("D" for Real8, "E" for
// Real4), with no zero before the decimal point. Printing adds one space after it.
std::string numericText(Real8 x);
std::string numericText(Real4 x);

}  // namespace varntess
