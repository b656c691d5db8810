// The check as a user's build has it: this file is compiled without VARNTESS_ASSERTS, whatever
// the build's setting.
#undef VARNTESS_ASSERTS
#include "services/assert.h"

#include <gtest/gtest.h>

namespace varntess {
namespace {

bool countLook(int& looks) {
  ++looks;
  return false;
}

// Where checks are off, a condition is compiled and never evaluated: it neither costs a call nor
// changes what the program does, and a false one does not fail.
TEST(UncheckedAssert, NeverEvaluatesItsCondition) {
  int looks = 0;
  VARNTESS_ASSERT(countLook(looks), "a condition that would fail, were it looked at");
  EXPECT_EQ(looks, 0);
}

}  // namespace
}  // namespace varntess
