/*
 * Takes the finished eigenvector table to its norm, then inverts the transposed table with 1 added
 * in the corner and reports part of that inverse and its norm. Results pass through
 * ProgramVariables, so the matrix must be built before cofactorInverse, and that must run before
 * computeInverseNorm.
 */
#include "eigen/norm_report.h"

#include <cstdint>

#include "base2/render_base2.h"
#include "eigen/eigenvectors.h"
#include "eigen/powers.h"
#include "services/arithmetic.h"
#include "services/run_error.h"

namespace varntess {

using eigen_detail::root;
using eigen_detail::sq;

namespace {
constexpr Real4 kFirstEntry{1.0f};
constexpr Real4 kLastEntry{9.0f};
constexpr Real4 kIndexStep{1.0f};
constexpr Real8 kCornerIncrement{1.0};
constexpr Real8 kFirstQuotientDivisor{4.5};
}  // namespace

Real8 secondNormDivisor() {
  // The float nearest 1.81 is about 1.80999994, and widening keeps that value; a plain double 1.81
  // would change the last quotient.
  return Real8{static_cast<double>(1.81f)};
}

void sumEigenvectorSquares(ProgramVariables& v) {
  enterCallSite(CallSite{2, 0x0510});
  v.squareSum = Real8{0.0};
  v.vectorIndex = kFirstEntry;
  while (atMost(v.vectorIndex, kLastEntry)) {
    const std::int16_t index = roundToInt16(v.vectorIndex);
    const Real8 entry = v.eigenvectorTable.at(static_cast<std::size_t>(index - 1));
    // Rounded to Real8 at every step, unlike the single formula in computeInverseNorm, so sharing
    // one routine could change the last digits.
    v.squareSum = store8(sq(entry) + v.squareSum);
    v.vectorIndex = store4(v.vectorIndex + kIndexStep);
  }
}

void buildTransposedVectorMatrix(ProgramVariables& v) {
  Matrix3& w = transposedVectorMatrix(v);
  const auto& vt = v.eigenvectorTable;
  enterCallSite(CallSite{2, 0x0520});
  w.at(1, 1) = vt[0];
  w.at(1, 2) = vt[1];
  w.at(1, 3) = vt[2];
  w.at(2, 1) = vt[3];
  w.at(2, 2) = vt[4];
  w.at(2, 3) = vt[5];
  w.at(3, 1) = vt[6];
  w.at(3, 2) = vt[7];
  // Merged estimates 2 and 3 give equal rows 2 and 3, hence a zero determinant without this 1;
  // cofactorInverse divides by it untested.
  w.at(3, 3) = store8(vt[8] + kCornerIncrement);
}

void computeInverseNorm(ProgramVariables& v) {
  const Matrix3& s = v.scaledCofactors;
  enterCallSite(CallSite{2, 0x0530});
  // The nine squares summed left to right, a row of the matrix to a line.
  // clang-format off
  v.inverseNorm = store8(root(
      (((((((sq(s.at(1, 1)) + sq(s.at(1, 2))) + sq(s.at(1, 3)))
                            + sq(s.at(2, 1))) + sq(s.at(2, 2))) + sq(s.at(2, 3)))
                            + sq(s.at(3, 1))) + sq(s.at(3, 2))) + sq(s.at(3, 3))));
  // clang-format on
}

void reportNorms(ProgramVariables& v, PrintChannels& io) {
  printItem(io, "FROBENIUS NORM OF EIGENVECTORS", ItemSeparator::LineEnd);
  sumEigenvectorSquares(v);
  // sumEigenvectorSquares entered its own site, so this one is set again before the root.
  enterCallSite(CallSite{2, 0x0540});
  printItem(io, store8(root(v.squareSum)), ItemSeparator::LineEnd);

  buildTransposedVectorMatrix(v);
  cofactorInverse(v, transposedVectorMatrix(v));
  // scaledCofactors is the transpose of the inverse, so s.at(3, 1) is the inverse's element (1,3).
  const Matrix3& s = v.scaledCofactors;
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
  printItem(io, store8(v.inverseNorm / kFirstQuotientDivisor), ItemSeparator::NextZone);
  // Both quotients start from inverseNorm itself: a norm of 9 gives 2 and about 4.972.
  printItem(io, store8(v.inverseNorm / secondNormDivisor()), ItemSeparator::LineEnd);
}

}  // namespace varntess
