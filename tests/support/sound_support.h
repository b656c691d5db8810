#pragma once

// Shared by the sound output's tests and its benchmark.

#include <chrono>

#include "platform/native/sound_output.h"
#include "services/tune_player.h"
#include "support/music_entries.h"

namespace varntess::test_support {

// Waits until the tick has gone idle by itself; false when it has not within `longest`.
inline bool waitUntilIdle(const TunePlayer& player, std::chrono::seconds longest) {
  const auto giveUp = std::chrono::steady_clock::now() + longest;
  platform::soundOutputLockPlayer();
  platform::soundOutputCatchUpPlayer();
  while (player.tickRunning && std::chrono::steady_clock::now() < giveUp) {
    platform::soundOutputWaitForPlayerChange();
  }
  const bool idle = !player.tickRunning;
  platform::soundOutputUnlockPlayer();
  return idle;
}

}  // namespace varntess::test_support
