/*
 * Puts the three eigenvalue estimates in order for printing and for the eigenvector step. Two
 * estimates that round to the same integer are first moved to positions 2 and 3 and then replaced
 * by their mean; the merge looks at no other pair, so the exchanges must come first.
 */
#include "eigen/eigenvalue_report.h"

#include "services/arithmetic.h"
#include "services/run_error.h"

namespace varntess {

namespace {
constexpr Real8 kMeanDivisor{2.0};
}  // namespace

// Rounding decides, not distance: 1.6 and 2.4 share 2, while the closer 1.4 and 1.6 do not match.
bool shareWholeNumber(Real8 first, Real8 second) {
  const std::int16_t firstWhole = roundToInt16(first);
  const std::int16_t secondWhole = roundToInt16(second);
  return firstWhole == secondWhole;
}

// The second test sees the result of the first exchange. 5.1, 40, 4.9 becomes 40, 5.1, 4.9 by the
// first; 5.1, 4.9, 40 becomes 40, 4.9, 5.1 by the second.
void exchangeSharedEstimates(ProgramVariables& v) {
  Real8& lambda1 = eigenvalue(v, 1);
  Real8& lambda2 = eigenvalue(v, 2);
  Real8& lambda3 = eigenvalue(v, 3);
  enterCallSite(CallSite{2, 0x0210});
  if (shareWholeNumber(lambda1, lambda3)) {
    v.firstExchange = lambda1;
    lambda1 = lambda2;
    lambda2 = v.firstExchange;
  }
  enterCallSite(CallSite{2, 0x0214});
  if (shareWholeNumber(lambda1, lambda2)) {
    v.secondExchange = lambda1;
    lambda1 = lambda3;
    lambda3 = v.secondExchange;
  }
}

void mergeSharedPair(ProgramVariables& v) {
  Real8& lambda2 = eigenvalue(v, 2);
  Real8& lambda3 = eigenvalue(v, 3);
  enterCallSite(CallSite{2, 0x0220});
  if (shareWholeNumber(lambda2, lambda3)) {
    lambda2 = store8((lambda2 + lambda3) / kMeanDivisor);
  }
  enterCallSite(CallSite{2, 0x0224});
  // The mean lies between the two estimates and so rounds to the same integer; the test holds
  // again and both end equal, as 5.1 and 4.9 become 5 and 5.
  if (shareWholeNumber(lambda2, lambda3)) {
    lambda3 = lambda2;
  }
}

void reportEigenvalues(ProgramVariables& v, PrintChannels& io) {
  exchangeSharedEstimates(v);
  printItem(io, "EIGENVALUES ARE", ItemSeparator::LineEnd);
  mergeSharedPair(v);
  printItem(io, eigenvalue(v, 1), ItemSeparator::NextZone);
  printItem(io, eigenvalue(v, 2), ItemSeparator::NextZone);
  printItem(io, eigenvalue(v, 3), ItemSeparator::LineEnd);
}

}  // namespace varntess
