#pragma once

#include <array>
#include <string>

#include "services/assert.h"
#include "services/real.h"

namespace varntess {

// Nine Real8 entries addressed by row and column, 1 to 3. A row or column out of range would
// mostly land on another entry of the nine, with no sign: it is refused.
struct Matrix3 {
  std::array<Real8, 9> entries{};

  Real8& at(int row, int column) { return entries[index(row, column)]; }
  Real8 at(int row, int column) const { return entries[index(row, column)]; }

  static std::size_t index(int row, int column) {
    VARNTESS_ASSERT(row >= 1 && row <= 3 && column >= 1 && column <= 3,
                    "a matrix entry's row and column are 1 to 3");
    return static_cast<std::size_t>(((row - 1) * 3) + column - 1);
  }
};

// The working values of one pass of the shifted QR iteration.
struct QrPassValues {
  Matrix3 passCopy;  // c11..c33
  Real8 shift;       // mu
  // The columns of the shifted matrix, reduced in place until they hold the columns of Q:
  // columns.at(i, j) is s_ij, and at the end of the pass q_ij.
  Matrix3 columns;
  Real8 r11, r12, r13, r22, r23, r33;
};

// The working values of the base-2 renderings.
struct Base2Values {
  Real8 tenfoldValue;
  Real8 renderTarget;
  Real8 digitRemainder;
  Real8 digitConsumed;
  Real8 bitExponent;
  Real8 digitWeight;
  Real8 bitWeight;
  Real8 ceilingPower;
  Real8 complementValue;
  Real4 complementPhase;
  std::string complementText;
};

// Every variable of the program. All of them hold zero (or the empty text) when the run starts,
// and some steps rely on that; the driver owns the one instance.
struct ProgramVariables {
  Matrix3 fixedMatrix;
  // One Real4 with several uses in turn: the index of eigenvectorTable while the eigenvectors are
  // stored, the counter of the eigenvector norm loop, then the digit accumulator
  // (binaryDigitsValue) of each base-2 rendering.
  Real4 vectorIndex;
  Real4 openingPauseCounter;
  Real4 pauseCounter;

  // Shifted QR iteration.
  Matrix3 workMatrix;
  Real8 passCounter;
  // R*Q + mu*I of the latest completed pass; its diagonal is eigenvalueTriple (same storage).
  Matrix3 nextMatrix;
  QrPassValues qr;

  // Eigenvalue reconciliation: the temporaries of the two exchanges.
  Real8 firstExchange;
  Real8 secondExchange;

  // Eigenvectors and the inverse of the transposed eigenvector matrix.
  Real8 vectorPassCounter;
  // shiftedMatrix while the eigenvectors are formed, then transposedVectorMatrix.
  Matrix3 shiftedMatrix;
  Real8 determinant;
  Matrix3 cofactors;
  Matrix3 scaledCofactors;
  std::array<Real8, 9> eigenvectorTable{};  // V(1)..V(9) at [0]..[8]
  Real8 squareSum;
  Real8 inverseNorm;

  Base2Values base2;
};

// eigenvalueTriple: lambda k is nextMatrix(k, k).
inline Real8& eigenvalue(ProgramVariables& v, int k) {
  return v.nextMatrix.at(k, k);
}

// transposedVectorMatrix shares the storage of shiftedMatrix.
inline Matrix3& transposedVectorMatrix(ProgramVariables& v) {
  return v.shiftedMatrix;
}

// binaryDigitsValue is vectorIndex under another name.
inline Real4& binaryDigitsValue(ProgramVariables& v) {
  return v.vectorIndex;
}

}  // namespace varntess
