#pragma once

// The project's check of a precondition that a caller must keep (an index in range, a text that
// is not empty): on in debug and test builds (VARNTESS_ASSERTS). Otherwise the condition is still
// compiled, as the operand of sizeof, and never evaluated: a condition that stops compiling fails
// every build, not only the checking ones, and costs nothing where it is not checked. A
// failed check calls the assert handler, which by default reports the place on standard error
// and aborts; a test installs one that throws, so that it can check a precondition is guarded.
//   VARNTESS_ASSERT(step + 3 < table.size(), "the interpolation reads four steps from `step`");
namespace varntess {

using AssertHandler = void (*)(const char* file, int line, const char* message);

// Installs `handler` for every later failed check and returns the one it replaces.
AssertHandler setAssertHandler(AssertHandler handler);

namespace detail {
// Calls the handler; should the handler return, aborts.
[[noreturn]] void assertFailed(const char* file, int line, const char* message);
}  // namespace detail

}  // namespace varntess

#if defined(VARNTESS_ASSERTS) && VARNTESS_ASSERTS
#define VARNTESS_ASSERT(condition, message) \
  ((condition) ? static_cast<void>(0)       \
               : ::varntess::detail::assertFailed(__FILE__, __LINE__, message))
#else
#define VARNTESS_ASSERT(condition, message) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
