#pragma once

#include "services/arithmetic.h"
#include "services/real.h"

namespace varntess::eigen_detail {

// Every square and every root of the eigen analysis goes through the power operation, with the
// Real8 exponents 2 and 0.5, so their last bits are those of that operation.
inline constexpr Real8 kSquareExponent{2.0};
inline constexpr Real8 kRootExponent{0.5};

inline Real10 sq(Real10 x) {
  return power(x, kSquareExponent);
}
inline Real10 root(Real10 x) {
  return power(x, kRootExponent);
}

}  // namespace varntess::eigen_detail
