#include "services/assert.h"

#include <cstdio>
#include <cstdlib>

namespace varntess {

namespace {

void reportAndAbort(const char* file, int line, const char* message) {
  std::fprintf(stderr, "varntess: %s:%d: check failed: %s\n", file, line, message);
  std::abort();
}

AssertHandler gAssertHandler = reportAndAbort;

}  // namespace

AssertHandler setAssertHandler(AssertHandler handler) {
  const AssertHandler previous = gAssertHandler;
  gAssertHandler = handler != nullptr ? handler : reportAndAbort;
  return previous;
}

namespace detail {

void assertFailed(const char* file, int line, const char* message) {
  gAssertHandler(file, line, message);
  // A handler that returns has not stopped the caller from going on with a broken precondition.
  std::abort();
}

}  // namespace detail

}  // namespace varntess
