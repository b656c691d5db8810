/*
 * Works out the numbers behind the norm report without printing: the sum of squares of the
 * eigenvector table, the matrix built from that table, and the norm of its inverse. The inversion
 * is left to the caller, which must run cofactorInverse between the last two steps.
 */
#include <cstdint>

#include "eigen/norm_report.h"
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
}  // namespace

Real8 secondNormDivisor() {
  return Real8{static_cast<double>(1.81f)};
}

void sumEigenvectorSquares(ProgramVariables& v) {
  enterCallSite(CallSite{2, 0x0510});
  v.squareSum = Real8{0.0};
  v.vectorIndex = kFirstEntry;
  while (eigen_detail::atMost(v.vectorIndex, kLastEntry)) {
    const std::int16_t index = roundToInt16(v.vectorIndex);
    const Real8 entry = v.eigenvectorTable.at(static_cast<std::size_t>(index - 1));
    // Entries join the sum in the order 1 to 9 and each partial sum is stored as Real8, so
    // reordering them can change the last bits.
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
  w.at(3, 3) = store8(vt[8] + kCornerIncrement);
}

void computeInverseNorm(ProgramVariables& v) {
  const Matrix3& s = v.scaledCofactors;
  enterCallSite(CallSite{2, 0x0530});
  // Here store8 is applied once, after the root; the nested parentheses fix the order of the
  // additions.
  v.inverseNorm =
      store8(root((((((((sq(s.at(1, 1)) + sq(s.at(1, 2))) + sq(s.at(1, 3))) + sq(s.at(2, 1))) +
                      sq(s.at(2, 2))) +
                     sq(s.at(2, 3))) +
                    sq(s.at(3, 1))) +
                   sq(s.at(3, 2))) +
                  sq(s.at(3, 3))));
}

}  // namespace varntess
