/*
 * Finds one eigenvector per eigenvalue by inverting a slightly altered matrix. Each pass of
 * formEigenvectors subtracts an eigenvalue from the diagonal of the fixed matrix, adds a small
 * term at (3,3), has cofactorInverse divide the cofactors by the determinant, and stores the
 * scaled third row. Pass counter, table index and intermediate matrices are kept in v, and
 * computeEigenvectors prints the table once it is full.
 */
#include "eigen/eigenvectors.h"

#include <cstdint>

#include "eigen/powers.h"
#include "services/arithmetic.h"
#include "services/run_error.h"

namespace varntess {

namespace {

constexpr Real8 kMinusOne{-1.0};
constexpr Real4 kSignBase{-1.0f};
constexpr Real4 kIndexStep{1.0f};
constexpr Real8 kPassStep{1.0};
// Limits halfway between whole counts keep the pass tests clear of exact equality.
constexpr Real8 kAfterFirstPass{1.5};
constexpr Real8 kAfterSecondPass{2.5};

// +1 or -1 for entry (i, j): -1 raised to the Real4 exponent i + j.
Real10 cofactorSign(float exponent) {
  return power(kSignBase, Real4{exponent});
}

}  // namespace

// Used both as the (3,3) term and as the scale of the result. With an exact eigenvalue the two
// cancel and the third component comes out as 1, so both uses need the same value.
Real8 perturbation() {
  return Real8{static_cast<double>(1.0f / 3.0f)};
}

// Cofactors stay at their own positions, so scaledCofactors is the transpose of the inverse;
// passing a transposed matrix therefore yields the plain inverse of the original. The determinant
// must not be zero.
void cofactorInverse(ProgramVariables& v, const Matrix3& input) {
  const Real8 b11 = input.at(1, 1);
  const Real8 b12 = input.at(1, 2);
  const Real8 b13 = input.at(1, 3);
  const Real8 b21 = input.at(2, 1);
  const Real8 b22 = input.at(2, 2);
  const Real8 b23 = input.at(2, 3);
  const Real8 b31 = input.at(3, 1);
  const Real8 b32 = input.at(3, 2);
  const Real8 b33 = input.at(3, 3);

  // Expansion along row 1, each term on its own.
  enterCallSite(CallSite{2, 0x0310});
  const Real8 term1 = store8(((b22 * b33) - (b23 * b32)) * b11);
  const Real8 term2 = store8((((b21 * b33) - (b23 * b31)) * kMinusOne) * b12);
  const Real8 term3 = store8(((b21 * b32) - (b22 * b31)) * b13);
  // Each term is already rounded to Real8 here, so folding them into one expression could change
  // the last digits.
  v.determinant = store8((term1 + term2) + term3);

  enterCallSite(CallSite{2, 0x0320});
  Matrix3& k = v.cofactors;
  k.at(1, 1) = store8(cofactorSign(2) * ((b22 * b33) - (b23 * b32)));
  k.at(1, 2) = store8(cofactorSign(3) * ((b21 * b33) - (b23 * b31)));
  k.at(1, 3) = store8(cofactorSign(4) * ((b21 * b32) - (b22 * b31)));
  k.at(2, 1) = store8(cofactorSign(3) * ((b12 * b33) - (b13 * b32)));
  k.at(2, 2) = store8(cofactorSign(4) * ((b11 * b33) - (b13 * b31)));
  k.at(2, 3) = store8(cofactorSign(5) * ((b11 * b32) - (b12 * b31)));
  k.at(3, 1) = store8(cofactorSign(4) * ((b12 * b23) - (b13 * b22)));
  k.at(3, 2) = store8(cofactorSign(5) * ((b11 * b23) - (b13 * b21)));
  k.at(3, 3) = store8(cofactorSign(6) * ((b11 * b22) - (b12 * b21)));

  enterCallSite(CallSite{2, 0x0330});
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      v.scaledCofactors.at(i, j) = store8(k.at(i, j) / v.determinant);
    }
  }
}

// Needs vectorIndex and vectorPassCounter at 0 on entry. The counter reads 1 after the first pass,
// which selects eigenvalue 2, then 2, which selects eigenvalue 3, then 3, which ends the loop.
void formEigenvectors(ProgramVariables& v) {
  const Matrix3& a = v.fixedMatrix;
  Matrix3& b = v.shiftedMatrix;
  Real8 lambda = eigenvalue(v, 1);
  for (;;) {
    enterCallSite(CallSite{2, 0x0410});
    b.at(1, 1) = store8(a.at(1, 1) - lambda);
    b.at(1, 2) = a.at(1, 2);
    b.at(1, 3) = a.at(1, 3);
    b.at(2, 1) = a.at(2, 1);
    b.at(2, 2) = store8(a.at(2, 2) - lambda);
    b.at(2, 3) = a.at(2, 3);
    b.at(3, 1) = a.at(3, 1);
    b.at(3, 2) = a.at(3, 2);
    // For an exact eigenvalue the shifted matrix is singular; the added term moves the determinant
    // off zero so that the division can work.
    b.at(3, 3) = store8(((kMinusOne * lambda) + a.at(3, 3)) + perturbation());

    cofactorInverse(v, b);

    enterCallSite(CallSite{2, 0x0420});
    for (int j = 1; j <= 3; ++j) {
      // The index runs on across passes: 1 to 3, 4 to 6, 7 to 9, one vector after another.
      v.vectorIndex = store4(v.vectorIndex + kIndexStep);
      const std::int16_t index = roundToInt16(v.vectorIndex);
      v.eigenvectorTable.at(static_cast<std::size_t>(index - 1)) =
          store8(v.scaledCofactors.at(3, j) * perturbation());
    }

    enterCallSite(CallSite{2, 0x0430});
    v.vectorPassCounter = store8(v.vectorPassCounter + kPassStep);
    if (atMost(v.vectorPassCounter, kAfterFirstPass)) {
      lambda = eigenvalue(v, 2);
      continue;
    }
    lambda = eigenvalue(v, 3);
    if (!atMost(v.vectorPassCounter, kAfterSecondPass)) {
      break;
    }
  }
}

void computeEigenvectors(ProgramVariables& v, PrintChannels& io) {
  formEigenvectors(v);
  printItem(io, "EIGENVECTORS BY COLUMN AND EIGENVALUE", ItemSeparator::LineEnd);
  const auto& table = v.eigenvectorTable;
  // Vectors lie end to end in the table, so a printed row takes every third slot: the first row is
  // slots 0, 3 and 6.
  for (std::size_t component = 0; component < 3; ++component) {
    printItem(io, table[component], ItemSeparator::NextZone);
    printItem(io, table[component + 3], ItemSeparator::NextZone);
    printItem(io, table[component + 6], ItemSeparator::LineEnd);
  }
}

}  // namespace varntess
