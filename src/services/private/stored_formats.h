#pragma once

// The stored formats, IEEE binary64 and binary32. They have no arithmetic of their own: every
// operation widens them exactly to the double-extended Real10 of the arithmetic backend.

#include <limits>

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "Real8 must be IEEE binary64");
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "Real4 must be IEEE binary32");

namespace varntess {

struct Real8 {
  double value = 0.0;
};

struct Real4 {
  float value = 0.0f;
};

}  // namespace varntess
