// The printed reports of the eigen analysis; the numbers come from the pure steps beside them.
#include "base2/render_base2.h"
#include "eigen/eigenvalue_report.h"
#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "eigen/powers.h"
#include "services/run_error.h"

namespace varntess {

namespace {
constexpr Real8 kFirstQuotientDivisor{4.5};
}  // namespace

// Both calls that take the estimates for adjustment come before the first eigenvalue is read, with
// the heading printed between them.
void reportEigenvalues(ProgramVariables& v, PrintChannels& io) {
  exchangeSharedEstimates(v);
  printItem(io, "EIGENVALUES ARE", ItemSeparator::LineEnd);
  mergeSharedPair(v);
  printItem(io, eigenvalue(v, 1), ItemSeparator::NextZone);
  printItem(io, eigenvalue(v, 2), ItemSeparator::NextZone);
  printItem(io, eigenvalue(v, 3), ItemSeparator::LineEnd);
}

void computeEigenvectors(ProgramVariables& v, PrintChannels& io) {
  formEigenvectors(v);
  printItem(io, "EIGENVECTORS BY COLUMN AND EIGENVALUE", ItemSeparator::LineEnd);
  const auto& table = v.eigenvectorTable;
  // The table holds the vectors one after another, three components each, so a printed row takes
  // every third entry: the second row shows entries 1, 4 and 7.
  for (std::size_t component = 0; component < 3; ++component) {
    printItem(io, table[component], ItemSeparator::NextZone);
    printItem(io, table[component + 3], ItemSeparator::NextZone);
    printItem(io, table[component + 6], ItemSeparator::LineEnd);
  }
}

void reportNorms(ProgramVariables& v, PrintChannels& io) {
  printItem(io, "FROBENIUS NORM OF EIGENVECTORS", ItemSeparator::LineEnd);
  sumEigenvectorSquares(v);
  enterCallSite(CallSite{2, 0x0540});
  // Three vectors of unit length would give a sum of 3 and a printed norm of about 1.732.
  printItem(io, store8(eigen_detail::root(v.squareSum)), ItemSeparator::LineEnd);

  buildTransposedVectorMatrix(v);
  // Refills scaledCofactors, which the prints, the base-2 renderings and computeInverseNorm below
  // all read through v; another inversion in between would replace their input.
  cofactorInverse(v, transposedVectorMatrix(v));
  const Matrix3& s = v.scaledCofactors;
  // Row 3 is read to get column 3 of the inverse, because scaledCofactors holds the transpose.
  printItem(io, s.at(3, 1), ItemSeparator::Adjoin);
  printItem(io, s.at(3, 2), ItemSeparator::Adjoin);
  printItem(io, s.at(3, 3), ItemSeparator::LineEnd);

  renderBase2(v, io, s.at(3, 1));
  renderBase2(v, io, s.at(3, 2));
  renderBase2(v, io, s.at(3, 3));

  computeInverseNorm(v);
  printItem(io, "FROBENIUS NORM OF INVERSE TRANSVERSE EIGENVECTORS +1 TO 3,3 & /4.5 &/1.81",
            ItemSeparator::LineEnd);
  enterCallSite(CallSite{2, 0x0550});
  printItem(io, v.inverseNorm, ItemSeparator::NextZone);
  // Both quotients start from inverseNorm itself, not from each other: a norm of 9 prints as 9, 2
  // and about 4.97.
  printItem(io, store8(v.inverseNorm / kFirstQuotientDivisor), ItemSeparator::NextZone);
  printItem(io, store8(v.inverseNorm / secondNormDivisor()), ItemSeparator::LineEnd);
}

}  // namespace varntess
