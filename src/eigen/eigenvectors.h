#pragma once

#include "program/program_variables.h"
#include "services/print_channel.h"
#include "services/real.h"

namespace varntess {

// The single-precision one third, widened: added at (3,3) of each shifted matrix and the scale
// of the stored eigenvector components.
Real8 perturbation();

// Inversion by expansion along row 1 and signed cofactors. Sets determinant, cofactors and
// scaledCofactors (= cofactors / determinant, the transpose of the inverse), in that order.
// The determinant is not tested: zero fails at the first division.
void cofactorInverse(ProgramVariables& v, const Matrix3& input);

// For each estimate in turn: inverts fixedMatrix shifted by it and perturbed at (3,3), and stores
// column 3 of the inverse, scaled by the perturbation, in eigenvectorTable.
void formEigenvectors(ProgramVariables& v);

// formEigenvectors, then the table with one eigenvector per column.
void computeEigenvectors(ProgramVariables& v, PrintChannels& io);

}  // namespace varntess
