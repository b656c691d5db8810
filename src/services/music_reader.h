#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Reading music strings: each note or rest of a string becomes one or two timed entries for the
// tune player's queue (its tone, and the silence after it), and the commands between them change
// the settings that carry over from string to string. Ticks are periods of 2048 cycles of the
// 1,193,180 Hz timer clock; a tone is given by the timer divisor that makes its pitch.
namespace varntess {

inline constexpr std::uint32_t kTimerClockHz = 1'193'180;
inline constexpr std::uint32_t kTickPeriodCycles = 2048;
// The divisor of frequency 0 (rests and the gaps after notes): a tone far above hearing.
inline constexpr std::uint16_t kSilentDivisor = kTimerClockHz / 65'535;

// The top octave (octave 6), C to B, in whole hertz; lower octaves are halved from it.
inline constexpr std::array<std::uint16_t, 12> kTopOctavePitchesHz = {
    4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};

enum class Articulation { Normal, Legato, Staccato };
enum class PlayMode { Foreground, Background };

// Settings that carry over from one music string to the next for the whole run.
struct TuneSettings {
  int octave = 4;      // 0 to 6
  int noteLength = 4;  // default length, 1 to 64: a 1/n note
  int tempo = 120;     // quarter notes per minute, 32 to 255
  Articulation articulation = Articulation::Normal;
  PlayMode mode = PlayMode::Foreground;
  friend constexpr bool operator==(const TuneSettings&, const TuneSettings&) = default;
};

enum class EntryKind : std::uint8_t { Silence = 0, Tone = 1 };

// One timed entry of the queue: a tone (a note, or a rest at the silent divisor) or the silence
// after a note. In the ring it takes 5 bytes: kind, then ticks and divisor, low byte first.
struct NoteEntry {
  EntryKind kind = EntryKind::Silence;
  std::uint16_t tickCount = 0;
  std::uint16_t divisor = kSilentDivisor;
  friend constexpr bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

// ---- Reading music strings ----

// Where the reading of one music string stands.
struct MusicReader {
  std::string_view music;
  std::size_t position = 0;
};

// The entries of one note: its tone, and the silence after it if it has one.
struct NoteParts {
  std::array<NoteEntry, 2> entries{};
  std::size_t entryCount = 0;
};

// Reads commands from the reader's position until one of them makes entries (a note or a rest)
// and returns those; commands that change settings act on `settings` as they are read. Empty when
// the string is used up. A malformed command raises "Illegal function call"; everything read
// before it has had its effect.
std::optional<NoteParts> readNextNote(MusicReader& reader, TuneSettings& settings);

// The frequency of semitone `position` (C = 0 to B = 11) in `octave` (0 to 6): the top-octave
// pitch divided by 2^(6 - octave), rounded to nearest with halves up.
std::uint16_t noteFrequencyHz(int position, int octave);

// The timer divisor of a frequency: 1,193,180 / frequency rounded down; the silent divisor for 0.
// A frequency of 1 to 36 Hz raises "Illegal function call".
std::uint16_t divisorForFrequency(std::uint32_t frequencyHz);

// 96,000 / (tempo * length), rounded down, then lengthened by each dot.
std::uint32_t noteCount(int tempo, int length, int dotCount);

// Ticks of a part of `count`: count + count / 2, at most 65,535.
std::uint16_t ticksForCount(std::uint32_t count);

// The tone and silence entries of a note of `count` at `divisor`, by the articulation.
NoteParts articulatedNote(std::uint32_t count, Articulation articulation, std::uint16_t divisor);

// The single entry of a rest of `count`.
NoteParts restNote(std::uint32_t count);

}  // namespace varntess
