#pragma once

#include "program/program_variables.h"
#include "services/print_channel.h"
#include "services/real.h"

namespace varntess {

// The single-precision 1.81 widened, the second divisor of the inverse norm.
Real8 secondNormDivisor();

// squareSum over V(1)..V(9), counted with vectorIndex and stored after every addition.
void sumEigenvectorSquares(ProgramVariables& v);
// transposedVectorMatrix: row k is the vector of estimate k, with 1 added at (3,3).
void buildTransposedVectorMatrix(ProgramVariables& v);
// inverseNorm: the Frobenius norm of scaledCofactors, its sum of squares kept in one formula.
void computeInverseNorm(ProgramVariables& v);

// The eigenvector norm, column 3 of the inverse of transposedVectorMatrix with its base-2
// renderings, and the norm of that inverse with its two quotients.
void reportNorms(ProgramVariables& v, PrintChannels& io);

}  // namespace varntess
