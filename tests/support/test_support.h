#pragma once

// Small pieces shared by the tests of several subsystems.

#include <functional>
#include <initializer_list>
#include <optional>

#include "program/program_variables.h"
#include "services/run_error.h"

namespace varntess::test_support {

// The failure that an operation raised, or none.
inline std::optional<Failure> failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return error.failure;
  }
  return std::nullopt;
}

// A matrix from its nine entries, row by row.
inline Matrix3 rows(std::initializer_list<double> entries) {
  Matrix3 m;
  std::size_t i = 0;
  for (double e : entries) {
    m.entries[i++] = Real8{e};
  }
  return m;
}

// The Varnholm-Tesse Matrix.
inline Matrix3 varnholmTesse() {
  return rows({83, -6, 61, -87, -70, 65, 13, -81, 33});
}

}  // namespace varntess::test_support
