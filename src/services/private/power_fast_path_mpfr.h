#pragma once

// The fast path of power's two transcendental steps (y * log2 x and 2^f - 1): the same correctly
// rounded results as the wide MPFR evaluation of power_mpfr.cpp, from 128-bit fixed-point
// arithmetic and tables, when a bound on the error shows which way the rounding to 64 bits goes.
// Each returns false where the bound does not decide it (rarely: an argument near 1, a tiny
// fraction, a value near a rounding boundary), and the caller then evaluates the step with MPFR.

#include "services/private/mpfr_bridge.h"

namespace varntess::mpfr::fast_path {

// Builds the tables (once; the first step that needs them builds them otherwise).
void prepareTables();

// t = y * log2(x) for x > 0 not a power of two, rounded to 64 bits, when the fast path decides.
bool yLog2X(mpfr_ptr t, mpfr_srcptr y, mpfr_srcptr x);

// e = 2^f - 1 for 2^-60 <= f <= 1/2, rounded to 64 bits, when the fast path decides.
bool twoToXMinusOne(mpfr_ptr e, mpfr_srcptr f);

}  // namespace varntess::mpfr::fast_path
