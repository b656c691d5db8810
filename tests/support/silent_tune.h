#pragma once

// The check of an output that has found no device: a tune keeps the timer's time on the silent
// clock. Shared by the tests of the devices that give none.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/native/sound_output.h"
#include "services/machine.h"
#include "services/tune_player.h"
#include "support/sound_support.h"

namespace varntess::test_support {

// Opens the output for `player` (reset for `machine`) and plays two tones of 64 ticks: the call
// returns in the last of the first tone's ticks (the tick holds still until the device start has
// settled) and never ahead of the timer clock, with the output found without a device and on its
// silent clock; the tick then goes idle by itself. The output is left open with the player
// stopped.
inline void expectTwoTonesOnTheSilentClock(TunePlayer& player, Machine& machine) {
  using Clock = std::chrono::steady_clock;
  resetPlayer(player, machine);
  machine.openSoundOutput(player);
  const auto started = Clock::now();
  playTune(player, "mfl16cc", machine);
  const double waitedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double tickSeconds = static_cast<double>(kTickPeriodCycles) / kTimerClockHz;
  EXPECT_GE(waitedSeconds, 63 * tickSeconds);
  EXPECT_EQ(platform::soundOutputStatus().kind, platform::SoundOutputKind::SilentClock);
  EXPECT_LE(countTonesWaiting(player, machine), 1);
  EXPECT_TRUE(waitUntilIdle(player, std::chrono::seconds(5)));
  EXPECT_GE(platform::soundOutputStatus().ticksCounted, 128u);  // both tones' ticks ran
  stopPlayer(player, machine);
}

}  // namespace varntess::test_support
