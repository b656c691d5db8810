#pragma once

// The fixed matrix's run up to its eigenvectors, without printing: the state that the norm
// reports and the checks of the eigenvectors start from.

#include "eigen/eigenvalue_report.h"
#include "eigen/eigenvectors.h"
#include "eigen/shifted_qr.h"
#include "program/program_variables.h"
#include "support/test_support.h"

namespace varntess::test_support {

inline ProgramVariables fixedRunThroughEigenvectors() {
  ProgramVariables v;
  v.fixedMatrix = varnholmTesse();
  runShiftedQr(v);
  exchangeSharedEstimates(v);
  mergeSharedPair(v);
  formEigenvectors(v);
  return v;
}

}  // namespace varntess::test_support
