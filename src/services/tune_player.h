#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/music_reader.h"

// The tune player: the entries that music strings are read into wait in a small note queue, and a
// periodic tick takes them out one after the other and sounds them. Everything here is plain data
// and free functions, so that a test can step the tick by hand; the machine's sound output runs
// the tick and renders the speaker.
namespace varntess {

class Machine;
struct Screen;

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

// How many ticks from now until the first one that may change what a wait on the player waits
// for (take an entry out of the queue, let a foreground call go, go idle): the tick at which the
// sounding entry is down to its last tick, or the next one. 0 while the tick is idle: then only
// the program can change anything. A clock that has nothing else to do can sleep that long.
std::uint32_t ticksUntilPossibleChange(const TunePlayer& player);

// Queue emptied, counters 0, speaker off, tick released.
void haltPlayer(TunePlayer& player);

// ---- The player's calls ----

// Reads `music` entry by entry into the queue, waiting while the queue is full, starts the tick
// when this call has queued a tone or rest, and in foreground mode waits by the foreground rule.
// `host` supplies lock(), unlock() around every touch of the queue and counters, and
// waitWhileLocked() for each wait, which gives the lock up while it waits; the program's host is
// the machine's player lock and its wait for the tick; a test's host can run ticks in its place.
template <typename PlayerHost>
void playTuneWith(TunePlayer& player, std::string_view music, PlayerHost& host) {
  MusicReader reader{music, 0};
  bool queuedTone = false;
  while (const std::optional<NoteParts> note = readNextNote(reader, player.tuneSettings)) {
    for (std::size_t i = 0; i < note->entryCount; ++i) {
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

// Takes the machine's player lock and catches the player up with the ticks due by now: the player
// is then as at this moment.
void holdPlayer(Machine& machine);

// playTuneWith on the machine's lock and wait, with the tick that its sound output runs. Where a
// wait finds the display stale, `shownScreen` (when there is one) is shown again.
void playTune(TunePlayer& player, std::string_view music, Machine& machine,
              const Screen* shownScreen = nullptr);

// Empties the queue, silences the speaker and sets the settings to their defaults.
void resetPlayer(TunePlayer& player, Machine& machine);

// Silences the speaker at once, drops the queue, releases the tick and closes the sound output.
void stopPlayer(TunePlayer& player, Machine& machine);

// The count of tones waiting, read under the player's lock (do not call while holding it).
std::uint16_t countTonesWaiting(const TunePlayer& player, Machine& machine);

}  // namespace varntess
