#pragma once

// The run's number types. Real8 and Real4 are the stored formats (IEEE binary64 and binary32);
// Real10 is the double-extended intermediate that every formula is evaluated in: sign, 15-bit
// exponent with bias 16383, 64-bit significand with an explicit integer bit. The stored types have
// no arithmetic of their own: an operation on them widens them exactly to Real10, so a formula
// cannot slip into plain double or float, and its value is rounded once, on store8 or store4.
//
// Two backends give Real10 the same operations, chosen when the build is configured
// (VARNTESS_ARITHMETIC):
//   x87   the x86 unit's own long double, one instruction per operation
//   mpfr  the same format in software: a plain 80-bit value, each operation rounded by GNU MPFR
//         to 64 bits with the format's exponent range and subnormals
// Sums, differences, products, quotients, comparisons and stores have the same bits in both. The
// two transcendental steps of power are correctly rounded in software, while the x87 instruction
// for y * log2 x is a unit of its last bit away in a few per cent of cases; the run's report is
// the same.

#include "services/private/stored_formats.h"

#if defined(VARNTESS_ARITHMETIC_X87) == defined(VARNTESS_ARITHMETIC_MPFR)
#error "exactly one arithmetic backend must be chosen: configure with VARNTESS_ARITHMETIC=x87|mpfr"
#endif

#if defined(VARNTESS_ARITHMETIC_X87)
#include "services/private/real_x87.h"
namespace varntess {
namespace backend = x87;
}
#else
#include "services/private/real_mpfr.h"
namespace varntess {
namespace backend = mpfr;
}
#endif

namespace varntess {

using backend::Real10;

// The operations, here too, so that a formula over stored values finds them and widens its
// operands to Real10.
using backend::operator+;
using backend::operator-;
using backend::operator*;
using backend::operator/;
using backend::operator==;
using backend::operator!=;
using backend::operator<;
using backend::operator<=;
using backend::operator>;
using backend::operator>=;
using backend::abs;
using backend::store4;
using backend::store8;

// The bit patterns of the stored formats, for tests and constants given by their bits.
Real8 real8FromBits(unsigned long long bits);

}  // namespace varntess
