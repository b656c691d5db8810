// The compute phase of a run, on the arithmetic backend the build chose: the shifted QR
// iteration, the eigenvalue reconciliation, the eigenvectors, the cofactor inverse of the
// transposed eigenvector matrix and the two norms, without printing. Prints the median and the
// fastest wall time of many repetitions.
//
//   build/tests/varntess_compute_bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eigen/eigenvectors.h"
#include "eigen/norm_report.h"
#include "services/arithmetic.h"
#include "support/fixed_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double computePhaseUs(varntess::Real8& sink) {
  const Clock::time_point start = Clock::now();
  varntess::ProgramVariables v = varntess::test_support::fixedRunThroughEigenvectors();
  varntess::sumEigenvectorSquares(v);
  varntess::buildTransposedVectorMatrix(v);
  varntess::cofactorInverse(v, varntess::transposedVectorMatrix(v));
  varntess::computeInverseNorm(v);
  const Clock::time_point end = Clock::now();
  sink = v.inverseNorm;
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 200;
  varntess::setArithmeticMode();
  std::vector<double> timesUs;
  varntess::Real8 inverseNorm;
  int powerCount = 0;
  static int* counter = &powerCount;
  varntess::detail::observePowers([](varntess::Real10, varntess::Real10) { ++*counter; });
  computePhaseUs(inverseNorm);
  varntess::detail::observePowers(nullptr);
  for (int i = 0; i < repetitions; ++i) {
    timesUs.push_back(computePhaseUs(inverseNorm));
  }
  std::sort(timesUs.begin(), timesUs.end());
  std::printf(
      "compute phase: median %.1f us, fastest %.1f us over %d runs (%d powers; inverse "
      "norm %.17g)\n",
      timesUs[timesUs.size() / 2], timesUs.front(), repetitions, powerCount, inverseNorm.value);
  return 0;
}
