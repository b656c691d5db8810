#pragma once

// The checks that a whole run keeps to the timer's clock: it reaches its key wait when the tick
// model (support/run_tones.h) says.

#include <gtest/gtest.h>

#include "run_program.h"
#include "support/run_tones.h"

namespace varntess::test_support {

// The run ends at the key wait when the model says, quietly. The run is timed from its exec, so
// its start-up (slow on a loaded machine or in a sanitizer build) and the device's close come
// on top of the model: up to 2 % late is allowed, and 1 % early, which catches the fault the
// bound is for: a lost device paced by the sound library's own rounded delays brought the key
// wait 2-3 % early.
inline void expectEndedOnTimeQuietly(const ProgramRun& run) {
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  const double modelSeconds = keyWaitTicks(runEntries()) * kTickSeconds;
  EXPECT_GE(run.seconds, 0.99 * modelSeconds);
  EXPECT_LE(run.seconds, 1.02 * modelSeconds);
}

}  // namespace varntess::test_support
