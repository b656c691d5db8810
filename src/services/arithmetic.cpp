#include "services/arithmetic.h"

#include <bit>
#include <cmath>

namespace varntess {

namespace {

detail::PowerObserver powerObserver = nullptr;

}  // namespace

void detail::observePowers(PowerObserver observer) {
  powerObserver = observer;
}

Real10 power(Real10 base, Real10 exponent) {
  if (powerObserver != nullptr) {
    powerObserver(base, exponent);
  }
  return backend::powerOf(base, exponent);
}

Ordering compareValues(Real10 left, Real10 right) {
  if (left < right) {
    return Ordering::Less;
  }
  if (left > right) {
    return Ordering::Greater;
  }
  return Ordering::Equal;
}

namespace {

// Whole numbers of magnitude below 2^24 - 1: every counter value of such a loop, one past the
// limit included, is a whole number that single precision holds exactly, so each pass's sum is
// exact and its store rounds nothing.
bool countsExactlyInSinglePrecision(Real4 first, Real4 limit) {
  constexpr float kLargestExactStart = 16'777'214.0f;  // 2^24 - 2
  const auto whole = [](float x) { return std::trunc(x) == x; };
  return whole(first.value) && whole(limit.value) && std::fabs(first.value) <= kLargestExactStart &&
         std::fabs(limit.value) <= kLargestExactStart;
}

}  // namespace

void countedLoop(Real4& counter, Real4 first, Real4 limit) {
  // Every pass reads the counter from its storage and writes counter + 1 back, so the count is
  // real work that the compiler cannot fold into the final value.
  volatile float* const storage = &counter.value;
  if (countsExactlyInSinglePrecision(first, limit)) {
    // The program's pauses: with every value exact, the single-precision unit gives the very bits
    // of the double-extended evaluation, at the same cost on either arithmetic backend.
    *storage = first.value;
    while (*storage <= limit.value) {
      *storage = *storage + 1.0f;
    }
    return;
  }
  const Real4 one{1.0f};
  *storage = store4(Real10(first)).value;
  while (compareValues(Real10(Real4{*storage}), Real10(limit)) != Ordering::Greater) {
    *storage = store4(Real10(Real4{*storage}) + Real10(one)).value;
  }
}

Real8 real8FromBits(unsigned long long bits) {
  static_assert(sizeof(unsigned long long) == sizeof(double));
  return Real8{std::bit_cast<double>(bits)};
}

}  // namespace varntess
