#pragma once

#include "program/program_variables.h"
#include "services/real.h"

namespace varntess {

// A pass stops the iteration when |r33| falls below this floor (the Real8 nearest to 5e-16).
Real8 residualFloor();
// The floor test on r33: strictly below, so a magnitude equal to the floor passes.
bool isBelowResidualFloor(Real8 r33);

// Estimates the eigenvalues of fixedMatrix by at most 99 passes of a QR iteration with the
// shift h33, each pass factorising H - mu*I by modified Gram-Schmidt and replacing H by
// R*Q + mu*I. Leaves the diagonal of the last completed product in eigenvalueTriple.
void runShiftedQr(ProgramVariables& v);

// The pieces of runShiftedQr, for stepping through the iteration one pass at a time.
void setUpShiftedQr(ProgramVariables& v);
void runQrPass(ProgramVariables& v);
bool qrPassesRemain(const ProgramVariables& v);

}  // namespace varntess
