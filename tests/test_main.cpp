/*
 * Runs the GoogleTest tests under the program's own arithmetic mode.
 */
#include <gtest/gtest.h>

#include "services/arithmetic.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Precedes RUN_ALL_TESTS, so the mode is set before test bodies compute.
  varntess::setArithmeticMode();
  return RUN_ALL_TESTS();
}
