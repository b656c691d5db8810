/*
 * Iterates a 3 by 3 matrix towards its eigenvalues by repeated shifted QR factorisation. Set-up
 * copies fixedMatrix into workMatrix and clears the counters; each pass then factorises workMatrix
 * and writes the recombined product back for the next one. The loop is steered through passCounter
 * alone, which a pass either raises by one or pushes beyond the limit when the last column
 * vanishes.
 */
#include "eigen/shifted_qr.h"

#include "eigen/powers.h"
#include "services/arithmetic.h"
#include "services/run_error.h"

namespace varntess {

using eigen_detail::root;
using eigen_detail::sq;

namespace {

constexpr Real8 kPassLimit{99.0};
// Must not be below kPassLimit: the pass that sets it still adds 1, giving 101, and the loop test
// then fails.
constexpr Real8 kConvergedMarker{100.0};
constexpr Real8 kPassStep{1.0};

}  // namespace

Real8 residualFloor() {
  return real8FromBits(0x3CC203AF9EE75616ULL);
}

bool isBelowResidualFloor(Real8 r33) {
  return compareValues(abs(r33), residualFloor()) == Ordering::Less;
}

// Works on a copy, so fixedMatrix keeps its values for the eigenvector step, which shifts it again
// by each estimate.
void setUpShiftedQr(ProgramVariables& v) {
  Matrix3& h = v.workMatrix;
  const Matrix3& a = v.fixedMatrix;
  h.at(1, 1) = a.at(1, 1);
  h.at(2, 1) = a.at(2, 1);
  h.at(3, 1) = a.at(3, 1);
  h.at(1, 2) = a.at(1, 2);
  h.at(2, 2) = a.at(2, 2);
  h.at(3, 2) = a.at(3, 2);
  h.at(1, 3) = a.at(1, 3);
  h.at(2, 3) = a.at(2, 3);
  h.at(3, 3) = a.at(3, 3);
  v.vectorPassCounter = Real8{0.0};
  v.passCounter = Real8{0.0};
}

void runQrPass(ProgramVariables& v) {
  QrPassValues& w = v.qr;
  Matrix3& h = v.workMatrix;
  Matrix3& c = w.passCopy;
  c = h;
  Real8& mu = w.shift;
  // The shift is read afresh in each pass, from the corner that the previous product left.
  mu = c.at(3, 3);

  // The shifted matrix H - mu*I, whose columns are reduced in place into the columns of Q.
  Real8& s11 = w.columns.at(1, 1);
  Real8& s21 = w.columns.at(2, 1);
  Real8& s31 = w.columns.at(3, 1);
  Real8& s12 = w.columns.at(1, 2);
  Real8& s22 = w.columns.at(2, 2);
  Real8& s32 = w.columns.at(3, 2);
  Real8& s13 = w.columns.at(1, 3);
  Real8& s23 = w.columns.at(2, 3);
  Real8& s33 = w.columns.at(3, 3);
  // After the normalisation of each column the same storage holds Q.
  Real8& q11 = s11;
  Real8& q21 = s21;
  Real8& q31 = s31;
  Real8& q12 = s12;
  Real8& q22 = s22;
  Real8& q32 = s32;
  Real8& q13 = s13;
  Real8& q23 = s23;
  Real8& q33 = s33;
  Real8& r11 = w.r11;
  Real8& r12 = w.r12;
  Real8& r13 = w.r13;
  Real8& r22 = w.r22;
  Real8& r23 = w.r23;
  Real8& r33 = w.r33;

  enterCallSite(CallSite{2, 0x0110});
  s11 = store8(c.at(1, 1) - mu);
  s22 = store8(c.at(2, 2) - mu);
  // The corner equals the shift, so a finite value gives exactly zero here.
  s33 = store8(mu - mu);
  s21 = c.at(2, 1);
  s31 = c.at(3, 1);
  s12 = c.at(1, 2);
  s32 = c.at(3, 2);
  s13 = c.at(1, 3);
  s23 = c.at(2, 3);

  // First column of Q and first row of R.
  enterCallSite(CallSite{2, 0x0120});
  r11 = store8(root((sq(s11) + sq(s21)) + sq(s31)));
  enterCallSite(CallSite{2, 0x0124});
  // The q names share storage with the s names, so r11 has to be complete before this line
  // overwrites s11. From here on s11, s21 and s31 are the unit vector q1.
  q11 = store8(s11 / r11);
  q21 = store8(s21 / r11);
  q31 = store8(s31 / r11);
  enterCallSite(CallSite{2, 0x0128});
  r12 = store8(((q11 * s12) + (q21 * s22)) + (q31 * s32));
  r13 = store8(((q11 * s13) + (q21 * s23)) + (q31 * s33));
  // Takes the q1 part out of column 2. r12 was formed from the whole column beforehand; updating
  // s12 first would spoil the dot product.
  s12 = store8(s12 - (q11 * r12));
  s22 = store8(s22 - (q21 * r12));
  s32 = store8(s32 - (q31 * r12));
  s13 = store8(s13 - (q11 * r13));
  s23 = store8(s23 - (q21 * r13));
  s33 = store8(s33 - (q31 * r13));

  // Second column of Q; column 3 as already reduced by q1 (modified Gram-Schmidt).
  enterCallSite(CallSite{2, 0x0130});
  r22 = store8(root((sq(s12) + sq(s22)) + sq(s32)));
  enterCallSite(CallSite{2, 0x0134});
  q12 = store8(s12 / r22);
  q22 = store8(s22 / r22);
  q32 = store8(s32 / r22);
  enterCallSite(CallSite{2, 0x0138});
  r23 = store8(((q12 * s13) + (q22 * s23)) + (q32 * s33));
  s13 = store8(s13 - (q12 * r23));
  s23 = store8(s23 - (q22 * r23));
  s33 = store8(s33 - (q32 * r23));

  enterCallSite(CallSite{2, 0x0140});
  r33 = store8(root((sq(s13) + sq(s23)) + sq(s33)));

  // Tested before the division by r33, so that a column of mere rounding residue is not blown up
  // to unit length. With r33 at 1e-16 the iteration ends; at 1e-15 it goes on.
  if (isBelowResidualFloor(r33)) {
    // Column 3 has vanished: the previous product stands and the iteration ends.
    v.passCounter = kConvergedMarker;
  } else {
    enterCallSite(CallSite{2, 0x0144});
    q13 = store8(s13 / r33);
    q23 = store8(s23 / r33);
    q33 = store8(s33 / r33);

    // nextMatrix = R*Q + mu*I; its diagonal is eigenvalueTriple.
    enterCallSite(CallSite{2, 0x0150});
    Matrix3& p = v.nextMatrix;
    // Putting the shift back makes the product similar to H, equal to Q^T*H*Q apart from rounding,
    // so the eigenvalues are kept.
    p.at(1, 1) = store8((((r11 * q11) + (r12 * q21)) + (r13 * q31)) + mu);
    p.at(1, 2) = store8(((r11 * q12) + (r12 * q22)) + (r13 * q32));
    p.at(1, 3) = store8(((r11 * q13) + (r12 * q23)) + (r13 * q33));
    // R is upper triangular, so row 2 has no r21 term and row 3 below is r33 times a row of Q. As
    // r33 shrinks, the corner settles on mu.
    p.at(2, 1) = store8((r22 * q21) + (r23 * q31));
    p.at(2, 2) = store8(((r22 * q22) + (r23 * q32)) + mu);
    p.at(2, 3) = store8((r22 * q23) + (r23 * q33));
    p.at(3, 1) = store8(r33 * q31);
    p.at(3, 2) = store8(r33 * q32);
    p.at(3, 3) = store8((r33 * q33) + mu);

    h = p;
  }

  enterCallSite(CallSite{2, 0x0160});
  v.passCounter = store8(v.passCounter + kPassStep);
}

// The counter starts at 0 and the test is strict, so after 99 ordinary passes it reads 99 and no
// further pass runs.
bool qrPassesRemain(const ProgramVariables& v) {
  return compareValues(v.passCounter, kPassLimit) == Ordering::Less;
}

void runShiftedQr(ProgramVariables& v) {
  setUpShiftedQr(v);
  // The test follows the pass, so at least one pass runs.
  do {
    runQrPass(v);
  } while (qrPassesRemain(v));
}

}  // namespace varntess
