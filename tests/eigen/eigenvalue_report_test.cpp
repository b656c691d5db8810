/*
 * Checks how eigenvalue estimates that round to the same whole number are reconciled in two steps:
 * exchanges first bring a sharing pair to places 2 and 3, then a merge replaces both with their
 * mean. The table test runs both steps on one set of variables, so the merge works on what the
 * exchanges left.
 */
#include "eigen/eigenvalue_report.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

#include "program/program_variables.h"
#include "services/run_error.h"

namespace varntess {
namespace {

using Triple = std::array<double, 3>;

struct SharingCase {
  const char* sharing;
  Triple estimates;
  Triple afterExchanges;
  Triple reconciled;
};

// Places count from 1 in the program and from 0 in the array, hence the k - 1.
void setEstimates(ProgramVariables& v, const Triple& t) {
  for (int k = 1; k <= 3; ++k) {
    eigenvalue(v, k) = Real8{t[static_cast<std::size_t>(k - 1)]};
  }
}

Triple estimates(ProgramVariables& v) {
  return {eigenvalue(v, 1).value, eigenvalue(v, 2).value, eigenvalue(v, 3).value};
}

// Means are chosen exact so the table states them as numbers. Halves round to even: 2.5 and 1.5
// both round to 2, 3.5 rounds to 4 and so does not share with 3.4.
TEST(EigenvalueReconciliation, EveryRowOfTheSharingTable) {
  // In the "1 and 2" row, 3.25 and 2.75 both round to 3, so 10 moves to place 1 and the pair
  // becomes (2.75 + 3.25) / 2 = 3. When all three share, place 1 keeps its own value, 2.25,
  // outside the mean.
  const SharingCase cases[] = {
      {"none", {1.2, 5.7, 9.1}, {1.2, 5.7, 9.1}, {1.2, 5.7, 9.1}},
      {"none, 3.5 rounds up to 4", {3.5, 3.4, 7}, {3.5, 3.4, 7}, {3.5, 3.4, 7}},
      {"2 and 3", {10, 3.25, 2.75}, {10, 3.25, 2.75}, {10, 3, 3}},
      {"2 and 3, halves to even", {-7, 2.5, 1.5}, {-7, 2.5, 1.5}, {-7, 2, 2}},
      {"1 and 3", {3.25, 10, 2.75}, {10, 3.25, 2.75}, {10, 3, 3}},
      {"1 and 2", {3.25, 2.75, 10}, {10, 2.75, 3.25}, {10, 3, 3}},
      {"1 and 2, negative halves", {-2.5, -1.5, 9}, {9, -1.5, -2.5}, {9, -2, -2}},
      {"all three", {2.5, 1.5, 2.25}, {2.25, 2.5, 1.5}, {2.25, 2, 2}},
      {"all three zero", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.sharing);
    ProgramVariables v;
    setEstimates(v, c.estimates);
    exchangeSharedEstimates(v);
    EXPECT_EQ(estimates(v), c.afterExchanges);
    mergeSharedPair(v);
    EXPECT_EQ(estimates(v), c.reconciled);
  }
}

TEST(EigenvalueReconciliation, WholeNumbersAreComparedAfterRoundingTiesToEven) {
  EXPECT_TRUE(shareWholeNumber(Real8{2.5}, Real8{1.6}));
  EXPECT_FALSE(shareWholeNumber(Real8{3.5}, Real8{3.4}));
  // Both halves round to zero, so opposite signs can still share.
  EXPECT_TRUE(shareWholeNumber(Real8{-0.5}, Real8{0.5}));
}

TEST(EigenvalueReconciliation, AnEstimateBeyondSixteenBitsFailsInTheExchanges) {
  ProgramVariables v;
  // 40000 is above 32767, the largest signed 16-bit value.
  setEstimates(v, {1, 2, 40000});
  // Stays empty if nothing is thrown, so a missing error fails the comparison too.
  std::optional<Failure> failure;
  try {
    exchangeSharedEstimates(v);
  } catch (const RunError& error) {
    failure = error.failure;
  }
  EXPECT_EQ(failure, Failure::Overflow);
}

}  // namespace
}  // namespace varntess
