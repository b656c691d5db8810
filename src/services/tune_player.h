#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The tune player: music strings are read into timed entries of a small note queue, and a
// periodic tick (2048 cycles of the 1,193,180 Hz timer clock) takes them out one after the other
// and sounds them. Everything here is plain data and free functions, so that a test can read a
// string and step the tick by hand; the platform layer runs the tick and renders the sound.
namespace varntess {

inline constexpr std::uint32_t kTimerClock_hz = 1'193'180;
inline constexpr std::uint32_t kTickPeriod_cycles = 2048;
// The divisor of frequency 0 (rests and the gaps after notes): a tone far above hearing.
inline constexpr std::uint16_t kSilentDivisor = kTimerClock_hz / 65'535;

// The top octave (octave 6), C to B, in whole hertz; lower octaves are halved from it.
inline constexpr std::array<std::uint16_t, 12> kTopOctavePitches_hz = {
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
  std::uint16_t tick_count = 0;
  std::uint16_t divisor = kSilentDivisor;
  friend constexpr bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

inline constexpr std::size_t kRingBytes = 192;
inline constexpr std::size_t kEntryBytes = 5;
// An entry is accepted only while no more than this many bytes are in use: 38 entries at most.
inline constexpr std::size_t kMostBytesInUseForAdd = 187;

// The ring of entries waiting to sound, oldest first. The entry that sounds has left it.
struct NoteQueue {
  std::array<std::uint8_t, kRingBytes> ring{};
  std::size_t headOffset = 0;  // where the oldest entry starts
  std::size_t bytesInUse = 0;
};

struct TunePlayer {
  TuneSettings tuneSettings{};
  NoteQueue noteQueue{};
  std::uint16_t tonesWaiting = 0;  // tone entries still in the ring
  std::uint16_t ticksLeft = 0;     // ticks still to run of the sounding entry; 0 when none sounds
  bool tickRunning = false;
  bool speakerOn = false;
  std::uint16_t soundingDivisor = kSilentDivisor;  // what the tone generator is loaded with
  // Set by the first tick, after a foreground call began to wait, at which that call may return.
  // The tick can run several times between two looks of the waiting call (the sound is rendered
  // in blocks), so the moment is kept rather than looked for.
  bool foregroundReleased = false;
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
  std::size_t entry_count = 0;
};

// Reads commands from the reader's position until one of them makes entries (a note or a rest)
// and returns those; commands that change settings act on `settings` as they are read. Empty when
// the string is used up. A malformed command raises "Illegal function call"; everything read
// before it has had its effect.
std::optional<NoteParts> readNextNote(MusicReader& reader, TuneSettings& settings);

// The frequency of semitone `position` (C = 0 to B = 11) in `octave` (0 to 6): the top-octave
// pitch divided by 2^(6 - octave), rounded to nearest with halves up.
std::uint16_t noteFrequency_hz(int position, int octave);

// The timer divisor of a frequency: 1,193,180 / frequency rounded down; the silent divisor for 0.
// A frequency of 1 to 36 Hz raises "Illegal function call".
std::uint16_t divisorForFrequency(std::uint32_t frequency_hz);

// 96,000 / (tempo * length), rounded down, then lengthened by each dot.
std::uint32_t noteCount(int tempo, int length, int dot_count);

// Ticks of a part of `count`: count + count / 2, at most 65,535.
std::uint16_t ticksForCount(std::uint32_t count);

// The tone and silence entries of a note of `count` at `divisor`, by the articulation.
NoteParts articulatedNote(std::uint32_t count, Articulation articulation, std::uint16_t divisor);

// The single entry of a rest of `count`.
NoteParts restNote(std::uint32_t count);

// ---- Queue and tick ----
// The caller holds the player's lock around each of these when the tick runs beside it.

// Adds one entry if the ring has room by the acceptance rule; a tone adds 1 to tonesWaiting.
bool tryQueueEntry(TunePlayer& player, NoteEntry entry);

// Number of entries in the ring, and the one `index` places after the oldest.
std::size_t entriesQueued(const NoteQueue& queue);
NoteEntry queuedEntry(const NoteQueue& queue, std::size_t index);

// Speaker on and the tick running; no change when it already runs.
void startTick(TunePlayer& player);

// One tick: counts down the sounding entry, takes the next one when it is done, or goes idle
// (speaker off, tick released) when the queue has run out. Does nothing while the tick is idle.
void playerTick(TunePlayer& player);

// A foreground call returns once tonesWaiting and ticksLeft are both at most 1.
bool foregroundRuleHolds(const TunePlayer& player);
// Called as a foreground call begins to wait; from then on foregroundMayReturn tells whether the
// rule has held at the moment of the call or at any tick since.
void armForegroundWait(TunePlayer& player);
bool foregroundMayReturn(const TunePlayer& player);

// Queue emptied, counters 0, speaker off, tick released.
void haltPlayer(TunePlayer& player);

// ---- The player's calls ----

// Reads `music` entry by entry into the queue, waiting while the queue is full, starts the tick
// when this call has queued a tone or rest, and in foreground mode waits by the foreground rule.
// `host` supplies lock(), unlock() around every touch of the queue and counters, and
// waitWhileLocked() for each wait, which gives the lock up while it waits; the program's host is
// the platform's audio lock and its wait for the tick, a test's host can run ticks in its place.
template <typename PlayerHost>
void playTuneWith(TunePlayer& player, std::string_view music, PlayerHost& host) {
  MusicReader reader{music, 0};
  bool queuedTone = false;
  while (const std::optional<NoteParts> note = readNextNote(reader, player.tuneSettings)) {
    for (std::size_t i = 0; i < note->entry_count; ++i) {
      const NoteEntry entry = note->entries[i];
      host.lock();
      while (!tryQueueEntry(player, entry)) {
        if (queuedTone) {
          startTick(player);
        }
        host.waitWhileLocked();
      }
      host.unlock();
      if (entry.kind == EntryKind::Tone) {
        queuedTone = true;
      }
    }
  }
  const bool foreground = player.tuneSettings.mode == PlayMode::Foreground;
  host.lock();
  if (queuedTone) {
    startTick(player);
  }
  if (foreground) {
    armForegroundWait(player);
    while (!foregroundMayReturn(player)) {
      host.waitWhileLocked();
    }
  }
  host.unlock();
}

// playTuneWith on the platform's lock and wait, with the tick that openSoundOutput runs.
void playTune(TunePlayer& player, std::string_view music);

// Empties the queue, silences the speaker and sets the settings to their defaults.
void resetPlayer(TunePlayer& player);

// Silences the speaker at once, drops the queue, releases the tick and closes the sound output.
void stopPlayer(TunePlayer& player);

// The two counters, read under the player's lock (do not call while holding it).
std::uint16_t tonesWaiting(const TunePlayer& player);
std::uint16_t ticksLeft(const TunePlayer& player);

}  // namespace varntess
