#include "services/arithmetic.h"

#include <bit>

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

void countedLoop(Real4& counter, Real4 first, Real4 limit) {
  // Every pass reads the counter from its storage and writes counter + 1 back, so the count is
  // real work that the compiler cannot fold into the final value.
  volatile float* const storage = &counter.value;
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
