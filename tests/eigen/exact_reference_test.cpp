// The eigen analysis re-evaluated in exact rational arithmetic: every operation rounded by hand to
// a 64-bit significand (to nearest, ties to even), every store rounded again to 53 bits, and the
// results of power taken from the product itself (they are the x87 unit's approximations). The
// product's stored values must agree bit for bit.
#include <gmp.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "driver/program_variables.h"
#include "eigen/eigenvalue_report.h"
#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "eigen/shifted_qr.h"
#include "services/arithmetic.h"
#include "support/fixed_run.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using varntess::test_support::varnholmTesse;

// An exact rational value.
class Exact {
 public:
  // mpq_init also sets the value to 0, which the early returns for zero in of and rounded rely on.
  Exact() { mpq_init(q_); }
  // The GMP number owns heap memory, so a copy needs its own initialised number before the value
  // is set; a memberwise copy would free the same memory twice.
  Exact(const Exact& other) : Exact() { mpq_set(q_, other.q_); }
  Exact& operator=(const Exact& other) {
    mpq_set(q_, other.q_);
    return *this;
  }
  ~Exact() { mpq_clear(q_); }

  // Exact conversion of an x87 value: its 64-bit significand times a power of two.
  static Exact of(long double x) {
    Exact r;
    if (x == 0.0L) {
      return r;
    }
    int exponent = 0;
    // The fraction lies in [0.5, 1), so times 2^64 it is a whole number that just fits 64 bits.
    // For x = 1 the fraction is 0.5 and the exponent 1: 2^63 scaled by 2^(1-64) is 1 again. x must
    // be finite.
    const long double fraction = std::frexp(std::fabs(x), &exponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    // Only the numerator is written; the denominator is still the 1 set by mpq_init, so the
    // fraction is in lowest terms.
    setWhole(mpq_numref(r.q_), significand);
    r.scale(exponent - 64);
    if (x < 0.0L) {
      mpq_neg(r.q_, r.q_);
    }
    return r;
  }

  // The nearest value with a significand of `bits` bits, ties to even.
  Exact rounded(int bits) const {
    // Only the width of the significand is limited. The exponent is unbounded, so subnormal
    // results and overflow are not modelled.
    Exact r;
    if (mpq_sgn(q_) == 0) {
      return r;
    }
    Exact magnitude;
    mpq_abs(magnitude.q_, q_);
    // e with 2^e <= magnitude < 2^(e+1)
    long e = static_cast<long>(mpz_sizeinbase(mpq_numref(magnitude.q_), 2)) -
             static_cast<long>(mpz_sizeinbase(mpq_denref(magnitude.q_), 2));
    Exact bound;
    mpq_set_ui(bound.q_, 1, 1);
    bound.scale(e);
    // The difference of the bit lengths is either e or one too high, so a single step down is
    // enough. 3/4 gives 2 - 3 = -1, which is right; 1/3 gives 1 - 2 = -1, but 1/2 > 1/3, so e
    // becomes -2.
    if (mpq_cmp(magnitude.q_, bound.q_) < 0) {
      --e;
    }
    Exact scaled = magnitude;
    // Moves the value into [2^(bits-1), 2^bits), so that its whole part holds exactly the bits to
    // keep and the fraction decides the rounding.
    scaled.scale(bits - 1 - e);
    mpz_t whole;
    mpz_init(whole);
    mpz_fdiv_q(whole, mpq_numref(scaled.q_), mpq_denref(scaled.q_));
    Exact remainder;
    mpq_set_z(remainder.q_, whole);
    mpq_sub(remainder.q_, scaled.q_, remainder.q_);
    Exact half;
    mpq_set_ui(half.q_, 1, 2);
    const int against = mpq_cmp(remainder.q_, half.q_);
    // Above one half rounds up, and an exact half does so only when the whole part is odd. If the
    // carry reaches 2^bits the result is still right, being a power of two.
    if (against > 0 || (against == 0 && mpz_odd_p(whole))) {
      mpz_add_ui(whole, whole, 1);
    }
    mpq_set_z(r.q_, whole);
    mpz_clear(whole);
    r.scale(e - (bits - 1));
    // The sign returns last; rounding the magnitude makes x and -x round alike.
    if (mpq_sgn(q_) < 0) {
      mpq_neg(r.q_, r.q_);
    }
    return r;
  }

  // The value as an x87 number; exact for a value of at most 64 significant bits.
  long double extended() const {
    // Rounding first does more than limit the width: it leaves a power of two as denominator,
    // without which the halving loop below would never end for a value such as 1/3.
    const Exact r = rounded(64);
    if (mpq_sgn(r.q_) == 0) {
      return 0.0L;
    }
    Exact magnitude;
    mpq_abs(magnitude.q_, r.q_);
    long shift = 0;
    // Bring it to a whole number below 2^64.
    while (mpz_cmp_ui(mpq_denref(magnitude.q_), 1) != 0) {
      magnitude.scale(1);
      --shift;
    }
    // For large values the halving drops only zero bits, since at most 64 bits are significant.
    // 2^70 has 71 bits: seven steps leave 2^63 with shift 7.
    while (mpz_sizeinbase(mpq_numref(magnitude.q_), 2) > 64) {
      magnitude.scale(-1);
      ++shift;
    }
    const long double value = std::ldexp(
        static_cast<long double>(wholeOf(mpq_numref(magnitude.q_))), static_cast<int>(shift));
    return mpq_sgn(r.q_) < 0 ? -value : value;
  }

  friend Exact operator+(const Exact& a, const Exact& b) { return combine(a, b, mpq_add); }
  friend Exact operator-(const Exact& a, const Exact& b) { return combine(a, b, mpq_sub); }
  friend Exact operator*(const Exact& a, const Exact& b) { return combine(a, b, mpq_mul); }
  friend Exact operator/(const Exact& a, const Exact& b) { return combine(a, b, mpq_div); }

 private:
  // A 64-bit whole number into and out of GMP, whatever the width of `unsigned long` (32 bits on
  // Windows): as one word of 64 bits.
  static void setWhole(mpz_ptr z, std::uint64_t value) {
    mpz_import(z, 1, 1, sizeof value, 0, 0, &value);
  }
  static std::uint64_t wholeOf(mpz_srcptr z) {
    // mpz_export writes nothing for zero, so the initial 0 is the result then. The number must fit
    // 64 bits, or more than this one word would be written.
    std::uint64_t value = 0;
    mpz_export(&value, nullptr, 1, sizeof value, 0, 0, z);
    return value;
  }

  void scale(long exponent) {
    // GMP takes an unsigned bit count, so a negative exponent has to become a division by the
    // opposite power.
    if (exponent >= 0) {
      mpq_mul_2exp(q_, q_, static_cast<mp_bitcnt_t>(exponent));
    } else {
      mpq_div_2exp(q_, q_, static_cast<mp_bitcnt_t>(-exponent));
    }
  }
  static Exact combine(const Exact& a, const Exact& b,
                       void (*op)(mpq_ptr, mpq_srcptr, mpq_srcptr)) {
    // GMP puts the destination first and keeps the result in lowest terms. A zero divisor in
    // mpq_div stops the program rather than giving an infinity.
    Exact r;
    op(r.q_, a.q_, b.q_);
    return r;
  }

  mpq_t q_;
};

// A Real10 intermediate of the reference: each operation rounded to a 64-bit significand.
struct Ref {
  // Holds at most 64 significant bits: a double fits unrounded, and the operators below round
  // after each step. The parentheses in the formulas therefore fix the result, and regrouping them
  // can change the last bit.
  Exact value;
};
Ref ref(double x) {
  return Ref{Exact::of(x)};
}
Ref operator+(const Ref& a, const Ref& b) {
  return Ref{(a.value + b.value).rounded(64)};
}
Ref operator-(const Ref& a, const Ref& b) {
  return Ref{(a.value - b.value).rounded(64)};
}
Ref operator*(const Ref& a, const Ref& b) {
  return Ref{(a.value * b.value).rounded(64)};
}
Ref operator/(const Ref& a, const Ref& b) {
  return Ref{(a.value / b.value).rounded(64)};
}
// The store: the 64-bit intermediate rounded once more, to 53 bits.
double stored(const Ref& x) {
  // The two roundings must stay separate, because going straight to 53 bits can give another
  // result; the tie test further down shows such a case.
  return static_cast<double>(x.value.rounded(53).extended());
}
// Squares and roots as the product's power operation gives them for these operands.
Ref sqOf(double x) {
  return Ref{Exact::of(power(Real8{x}, Real8{2.0}).extended())};
}
Ref rootOf(const Ref& x) {
  // The root takes the 64-bit sum as it is. Storing the sum to 53 bits first could change the
  // root.
  return Ref{Exact::of(power(Real10::fromExtended(x.value.extended()), Real8{0.5}).extended())};
}
Ref signOf(float exponent) {
  return Ref{Exact::of(power(Real4{-1.0f}, Real4{exponent}).extended())};
}

std::uint64_t bits(double x) {
  // Comparing bit patterns also tells 0.0 from -0.0, which an equality test on doubles does not.
  return std::bit_cast<std::uint64_t>(x);
}
std::uint64_t bits(Real8 x) {
  return bits(x.value);
}

// One pass of the iteration, from the work matrix h, with every stored value compared.
void expectPassMatches(const Matrix3& h, const ProgramVariables& v) {
  // The shift is the lower right entry of the incoming matrix, so s33 starts at 0.
  const double mu = h.at(3, 3).value;
  double s11 = stored(ref(h.at(1, 1).value) - ref(mu));
  double s22 = stored(ref(h.at(2, 2).value) - ref(mu));
  double s33 = stored(ref(mu) - ref(mu));
  const double s21 = h.at(2, 1).value;
  const double s31 = h.at(3, 1).value;
  double s12 = h.at(1, 2).value;
  double s32 = h.at(3, 2).value;
  double s13 = h.at(1, 3).value;
  double s23 = h.at(2, 3).value;

  const double r11 = stored(rootOf((sqOf(s11) + sqOf(s21)) + sqOf(s31)));
  const double q11 = stored(ref(s11) / ref(r11));
  const double q21 = stored(ref(s21) / ref(r11));
  const double q31 = stored(ref(s31) / ref(r11));
  const double r12 =
      stored(((ref(q11) * ref(s12)) + (ref(q21) * ref(s22))) + (ref(q31) * ref(s32)));
  const double r13 =
      stored(((ref(q11) * ref(s13)) + (ref(q21) * ref(s23))) + (ref(q31) * ref(s33)));
  // Columns 2 and 3 both lose their part along q1 before column 2 is normalised, and r23 below is
  // formed from the already reduced column 3. Using the original column 3 there would be equal on
  // paper but round differently.
  s12 = stored(ref(s12) - (ref(q11) * ref(r12)));
  s22 = stored(ref(s22) - (ref(q21) * ref(r12)));
  s32 = stored(ref(s32) - (ref(q31) * ref(r12)));
  s13 = stored(ref(s13) - (ref(q11) * ref(r13)));
  s23 = stored(ref(s23) - (ref(q21) * ref(r13)));
  s33 = stored(ref(s33) - (ref(q31) * ref(r13)));
  const double r22 = stored(rootOf((sqOf(s12) + sqOf(s22)) + sqOf(s32)));
  const double q12 = stored(ref(s12) / ref(r22));
  const double q22 = stored(ref(s22) / ref(r22));
  const double q32 = stored(ref(s32) / ref(r22));
  const double r23 =
      stored(((ref(q12) * ref(s13)) + (ref(q22) * ref(s23))) + (ref(q32) * ref(s33)));
  s13 = stored(ref(s13) - (ref(q12) * ref(r23)));
  s23 = stored(ref(s23) - (ref(q22) * ref(r23)));
  s33 = stored(ref(s33) - (ref(q32) * ref(r23)));
  const double r33 = stored(rootOf((sqOf(s13) + sqOf(s23)) + sqOf(s33)));
  // A zero r33 would stop GMP here, so this helper suits only passes whose residual is not zero.
  const double q13 = stored(ref(s13) / ref(r33));
  const double q23 = stored(ref(s23) / ref(r33));
  const double q33 = stored(ref(s33) / ref(r33));

  EXPECT_EQ(bits(v.qr.r11), bits(r11));
  EXPECT_EQ(bits(v.qr.r12), bits(r12));
  EXPECT_EQ(bits(v.qr.r13), bits(r13));
  EXPECT_EQ(bits(v.qr.r22), bits(r22));
  EXPECT_EQ(bits(v.qr.r23), bits(r23));
  EXPECT_EQ(bits(v.qr.r33), bits(r33));
  const double q[9] = {q11, q12, q13, q21, q22, q23, q31, q32, q33};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(bits(v.qr.columns.entries[i]), bits(q[i])) << "q entry " << i;
  }

  // The next matrix is R times Q with the shift added back on the diagonal, as a last rounded
  // step. Products with the zeros below R's diagonal are left out, hence two terms in row 2 and
  // one in row 3.
  const double p[9] = {
      stored((((ref(r11) * ref(q11)) + (ref(r12) * ref(q21))) + (ref(r13) * ref(q31))) + ref(mu)),
      stored(((ref(r11) * ref(q12)) + (ref(r12) * ref(q22))) + (ref(r13) * ref(q32))),
      stored(((ref(r11) * ref(q13)) + (ref(r12) * ref(q23))) + (ref(r13) * ref(q33))),
      stored((ref(r22) * ref(q21)) + (ref(r23) * ref(q31))),
      stored(((ref(r22) * ref(q22)) + (ref(r23) * ref(q32))) + ref(mu)),
      stored((ref(r22) * ref(q23)) + (ref(r23) * ref(q33))),
      stored(ref(r33) * ref(q31)),
      stored(ref(r33) * ref(q32)),
      stored((ref(r33) * ref(q33)) + ref(mu)),
  };
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(bits(v.nextMatrix.entries[i]), bits(p[i])) << "p entry " << i;
  }
}

void expectCofactorInverseMatches(const Matrix3& b, const ProgramVariables& v) {
  auto e = [&](int i, int j) { return ref(b.at(i, j).value); };
  // Each of the three terms is stored to 53 bits before the sum, so the determinant cannot be
  // written as one 64-bit formula.
  const double term1 = stored(((e(2, 2) * e(3, 3)) - (e(2, 3) * e(3, 2))) * e(1, 1));
  const double term2 = stored((((e(2, 1) * e(3, 3)) - (e(2, 3) * e(3, 1))) * ref(-1.0)) * e(1, 2));
  const double term3 = stored(((e(2, 1) * e(3, 2)) - (e(2, 2) * e(3, 1))) * e(1, 3));
  const double determinant = stored((ref(term1) + ref(term2)) + ref(term3));
  EXPECT_EQ(bits(v.determinant), bits(determinant));

  // The exponent is row plus column: 2 gives +1 for (1,1), 3 gives -1 for (1,2). The minors are
  // listed by row, without transposing.
  const double cofactors[9] = {
      stored(signOf(2) * ((e(2, 2) * e(3, 3)) - (e(2, 3) * e(3, 2)))),
      stored(signOf(3) * ((e(2, 1) * e(3, 3)) - (e(2, 3) * e(3, 1)))),
      stored(signOf(4) * ((e(2, 1) * e(3, 2)) - (e(2, 2) * e(3, 1)))),
      stored(signOf(3) * ((e(1, 2) * e(3, 3)) - (e(1, 3) * e(3, 2)))),
      stored(signOf(4) * ((e(1, 1) * e(3, 3)) - (e(1, 3) * e(3, 1)))),
      stored(signOf(5) * ((e(1, 1) * e(3, 2)) - (e(1, 2) * e(3, 1)))),
      stored(signOf(4) * ((e(1, 2) * e(2, 3)) - (e(1, 3) * e(2, 2)))),
      stored(signOf(5) * ((e(1, 1) * e(2, 3)) - (e(1, 3) * e(2, 1)))),
      stored(signOf(6) * ((e(1, 1) * e(2, 2)) - (e(1, 2) * e(2, 1)))),
  };
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(bits(v.cofactors.entries[i]), bits(cofactors[i])) << "cofactor " << i;
    // The quotient uses the stored cofactor and the stored determinant, not their 64-bit
    // intermediates.
    EXPECT_EQ(bits(v.scaledCofactors.entries[i]),
              bits(stored(ref(cofactors[i]) / ref(determinant))))
        << "scaled cofactor " << i;
  }
}

TEST(ExactReference, RoundingByHandBreaksTiesToEven) {
  // 1 + 2^-64 is a tie at 64 bits (down to 1), 1 + 3 * 2^-64 is one too (up to 1 + 2^-62).
  const Exact one = Exact::of(1.0L);
  const Exact tiny = Exact::of(0x1p-64L);
  EXPECT_EQ((one + tiny).rounded(64).extended(), 1.0L);
  EXPECT_EQ((one + tiny + tiny + tiny).rounded(64).extended(), 1.0L + 0x1p-62L);
  // At 64 bits the 2^-80 is lost, leaving the tie 1 + 2^-53, which goes to the even 1. Rounding
  // once to 53 bits would have given 1 + 2^-52.
  EXPECT_EQ(stored(ref(1.0) + Ref{Exact::of(0x1p-53L + 0x1p-80L)}), 1.0);
}

TEST(ExactReference, EveryQrPassOfTheFixedMatrixMatchesBitForBit) {
  ProgramVariables v;
  v.fixedMatrix = varnholmTesse();
  setUpShiftedQr(v);
  int pass = 0;
  do {
    // Copied before the call, so that the reference starts from the same input whatever the pass
    // does to the work matrix.
    const Matrix3 before = v.workMatrix;
    runQrPass(v);
    ++pass;
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    expectPassMatches(before, v);
    // Stops at the first pass that differs; otherwise up to 24 mismatches could be reported for
    // each later pass.
    if (HasFailure()) {
      return;
    }
  } while (qrPassesRemain(v));
  EXPECT_EQ(pass, 99);
}

TEST(ExactReference, CofactorInversesNormsAndShiftedMatricesOfTheFixedRunMatch) {
  ProgramVariables v = test_support::fixedRunThroughEigenvectors();
  // The last shifted matrix, for lambda 3, and its inverse.
  const double lambda3 = eigenvalue(v, 3).value;
  EXPECT_EQ(bits(v.shiftedMatrix.at(3, 3)),
            bits(stored(((ref(-1.0) * ref(lambda3)) + ref(33.0)) + ref(perturbation().value))));
  EXPECT_EQ(bits(v.shiftedMatrix.at(1, 1)), bits(stored(ref(83.0) - ref(lambda3))));
  // Has to come before the transposed vector matrix is built, which overwrites the shifted matrix,
  // and before the next cofactorInverse, which replaces the cofactors.
  expectCofactorInverseMatches(v.shiftedMatrix, v);
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(
        bits(v.eigenvectorTable[6 + j]),
        bits(stored(ref(v.scaledCofactors.entries[6 + j].value) * ref(perturbation().value))));
  }

  sumEigenvectorSquares(v);
  double squareSum = 0.0;
  for (const Real8 entry : v.eigenvectorTable) {
    // The running sum is stored after every addition, unlike the norm's sum below, which stays at
    // 64 bits until its root is taken.
    squareSum = stored(sqOf(entry.value) + ref(squareSum));
  }
  EXPECT_EQ(bits(v.squareSum), bits(squareSum));

  buildTransposedVectorMatrix(v);
  cofactorInverse(v, transposedVectorMatrix(v));
  expectCofactorInverseMatches(transposedVectorMatrix(v), v);

  computeInverseNorm(v);
  Ref sum = sqOf(v.scaledCofactors.entries[0].value);
  for (std::size_t i = 1; i < 9; ++i) {
    sum = sum + sqOf(v.scaledCofactors.entries[i].value);
  }
  EXPECT_EQ(bits(v.inverseNorm), bits(stored(rootOf(sum))));
}

}  // namespace
}  // namespace varntess
