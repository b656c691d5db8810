#pragma once

// Entries of the tune player's queue, as music strings read into them and as tests write them.

#include <optional>
#include <string_view>
#include <vector>

#include "services/music_reader.h"

namespace varntess::test_support {

// The entries a music string reads into, from `settings`, which it changes as the string does.
inline std::vector<NoteEntry> entriesOf(std::string_view music, TuneSettings& settings) {
  std::vector<NoteEntry> entries;
  MusicReader reader{music, 0};
  while (const std::optional<NoteParts> note = readNextNote(reader, settings)) {
    entries.insert(entries.end(), note->entries.begin(), note->entries.begin() + note->entryCount);
  }
  return entries;
}

// The same from the default settings.
inline std::vector<NoteEntry> entriesOf(std::string_view music) {
  TuneSettings settings{};
  return entriesOf(music, settings);
}

inline NoteEntry tone(std::uint16_t ticks, std::uint16_t divisor) {
  return NoteEntry{EntryKind::Tone, ticks, divisor};
}

inline NoteEntry gap(std::uint16_t ticks) {
  return NoteEntry{EntryKind::Silence, ticks, kSilentDivisor};
}

}  // namespace varntess::test_support
