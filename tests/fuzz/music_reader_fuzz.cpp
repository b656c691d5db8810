// Fuzz target of the music reader: any music string, from any settings. Beside "no crash" it
// checks that the reader always moves on (each note read takes characters, and the end comes only
// when the string is used up), that a bad string is refused only with "Illegal function call",
// that the settings stay in their ranges and every entry is a tone or silence the player can
// sound, and that blanks and lower case change nothing: the string with its blanks taken out and
// its letters upper-cased reads into the same entries, settings and outcome.
//
// The input: four bytes choose the octave, note length, tempo and articulation to start from; the
// rest is the music string.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_rules.h"
#include "services/music_reader.h"
#include "services/run_error.h"

namespace varntess::fuzz {
namespace {

// The highest and the lowest note: B of octave 6 and C of octave 0.
constexpr std::uint16_t kHighestNoteDivisor = kTimerClockHz / 7902;
constexpr std::uint16_t kLowestNoteDivisor = kTimerClockHz / 65;

struct Reading {
  std::vector<NoteEntry> entries;
  TuneSettings settings;
  bool refused = false;
};

void requireSettingsInRange(const TuneSettings& settings) {
  require(settings.octave >= 0 && settings.octave <= 6, "the octave stays 0 to 6");
  require(settings.noteLength >= 1 && settings.noteLength <= 64, "the length stays 1 to 64");
  require(settings.tempo >= 32 && settings.tempo <= 255, "the tempo stays 32 to 255");
}

void requireSoundable(const NoteParts& note) {
  require(note.entryCount == 1 || note.entryCount == 2, "a note is a tone, perhaps a silence");
  const NoteEntry& tone = note.entries[0];
  require(tone.kind == EntryKind::Tone, "a note begins with its tone");
  require(tone.tickCount >= 1, "a tone lasts a tick at least");
  require(tone.divisor == kSilentDivisor ||
              (tone.divisor >= kHighestNoteDivisor && tone.divisor <= kLowestNoteDivisor),
          "a tone is a rest or a note of octaves 0 to 6");
  if (note.entryCount == 2) {
    const NoteEntry& silence = note.entries[1];
    require(silence.kind == EntryKind::Silence, "the second entry is the silence after");
    require(silence.tickCount >= 1 && silence.divisor == kSilentDivisor,
            "the silence after a note lasts a tick at least, at the silent divisor");
  }
}

Reading readAll(std::string_view music, TuneSettings settings) {
  Reading reading;
  MusicReader reader{music, 0};
  try {
    for (;;) {
      const std::size_t before = reader.position;
      const std::optional<NoteParts> note = readNextNote(reader, settings);
      requireSettingsInRange(settings);
      require(reader.position <= music.size(), "the reader stays within the string");
      if (!note) {
        require(reader.position == music.size(), "the end comes when the string is used up");
        break;
      }
      require(reader.position > before, "each note read takes characters");
      requireSoundable(*note);
      reading.entries.insert(reading.entries.end(), note->entries.begin(),
                             note->entries.begin() + static_cast<std::ptrdiff_t>(note->entryCount));
    }
  } catch (const RunError& error) {
    require(error.failure == Failure::IllegalFunctionCall,
            "a bad string is refused with Illegal function call");
    requireSettingsInRange(settings);
    reading.refused = true;
  }
  reading.settings = settings;
  return reading;
}

}  // namespace
}  // namespace varntess::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varntess;
  using namespace varntess::fuzz;
  if (size < 4) {
    return 0;
  }
  TuneSettings start;
  start.octave = data[0] % 7;
  start.noteLength = 1 + data[1] % 64;
  start.tempo = 32 + data[2] % 224;
  start.articulation = static_cast<Articulation>(data[3] % 3);
  const std::string music(reinterpret_cast<const char*>(data + 4), size - 4);
  const Reading reading = readAll(music, start);

  std::string plain;
  for (const char ch : music) {
    if (ch != ' ' && ch != '\t') {
      plain += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
  }
  const Reading plainReading = readAll(plain, start);
  require(plainReading.refused == reading.refused && plainReading.entries == reading.entries &&
              plainReading.settings == reading.settings,
          "blanks and lower case change nothing");
  return 0;
}
