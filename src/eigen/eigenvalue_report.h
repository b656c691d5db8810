#pragma once

#include "program/program_variables.h"
#include "services/print_channel.h"

namespace varntess {

// Two estimates share a whole number when their nearest 16-bit integers (ties to even) are equal.
bool shareWholeNumber(Real8 first, Real8 second);

// The exchanges that move a pair of estimates sharing a whole number into positions 2 and 3.
void exchangeSharedEstimates(ProgramVariables& v);
// Merges estimates 2 and 3 into their mean when they share a whole number.
void mergeSharedPair(ProgramVariables& v);

// Reconciles eigenvalueTriple in place and prints "EIGENVALUES ARE" and the three estimates.
void reportEigenvalues(ProgramVariables& v, PrintChannels& io);

}  // namespace varntess
