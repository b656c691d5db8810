#pragma once

// Shared by the sound output's tests and its benchmark.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "services/tune_player.h"

namespace varntess::test_support {

// The entries a music string reads into, from the default settings.
inline std::vector<NoteEntry> entriesOf(std::string_view music) {
  std::vector<NoteEntry> entries;
  TuneSettings settings{};
  MusicReader reader{music, 0};
  while (const std::optional<NoteParts> note = readNextNote(reader, settings)) {
    entries.insert(entries.end(), note->entries.begin(), note->entries.begin() + note->entry_count);
  }
  return entries;
}

// Waits until the tick has gone idle by itself; false when it has not within `longest`.
inline bool waitUntilIdle(const TunePlayer& player, std::chrono::seconds longest) {
  const auto give_up = std::chrono::steady_clock::now() + longest;
  platform::lockPlayer();
  while (player.tickRunning && std::chrono::steady_clock::now() < give_up) {
    platform::waitForPlayerChange();
  }
  const bool idle = !player.tickRunning;
  platform::unlockPlayer();
  return idle;
}

}  // namespace varntess::test_support
