#pragma once

#include <stdexcept>
#include <string>

// What a failed VARNTESS_ASSERT throws in the tests (test_main.cpp installs the handler), so that a
// test can check that a precondition is guarded.
namespace varntess::test_support {

// Whether this build checks its preconditions at all (VARNTESS_ASSERTS): a test of a guard skips
// without it.
#if defined(VARNTESS_ASSERTS) && VARNTESS_ASSERTS
inline constexpr bool kAssertsChecked = true;
#else
inline constexpr bool kAssertsChecked = false;
#endif

struct AssertionFailure : std::logic_error {
  using std::logic_error::logic_error;
};

[[noreturn]] inline void throwAssertionFailure(const char* file, int line, const char* message) {
  throw AssertionFailure(std::string(file) + ":" + std::to_string(line) + ": " + message);
}

}  // namespace varntess::test_support
