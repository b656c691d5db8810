/*
 * Sets the arithmetic mode and assert handler before the registered tests run.
 */
#include <gtest/gtest.h>

#include "services/arithmetic.h"
#include "services/assert.h"
#include "support/assert_failure.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  varntess::setArithmeticMode();
  varntess::setAssertHandler(varntess::test_support::throwAssertionFailure);
  // Nonzero when a test fails, which becomes the exit status.
  return RUN_ALL_TESTS();
}
