/*
 * Stores note entries as bytes in a ring and lets a periodic tick take them out, one per tick at
 * most, to set the divisor and the ticks left to run. The tick also releases a foreground wait,
 * through a flag that stays set until the next wait is armed or the player is reset. Functions
 * that are given a Machine take its player lock through holdPlayer; the others do no locking of
 * their own.
 */
#include "services/tune_player.h"

#include "services/assert.h"
#include "services/machine.h"
#include "services/screen.h"

namespace varntess {

namespace {

// Needs a whole entry in the ring, since bytesInUse is unsigned and would wrap below zero. 192 is
// no multiple of 5, so an entry can straddle the end: from offset 190 its bytes lie at 190, 191,
// 0, 1 and 2. Adjusting tonesWaiting is left to the caller.
NoteEntry takeEntry(NoteQueue& queue) {
  std::array<std::uint8_t, kEntryBytes> bytes{};
  for (std::size_t i = 0; i < kEntryBytes; ++i) {
    bytes[i] = queue.ring[(queue.headOffset + i) % kRingBytes];
  }
  queue.headOffset = (queue.headOffset + kEntryBytes) % kRingBytes;
  queue.bytesInUse -= kEntryBytes;
  return NoteEntry{static_cast<EntryKind>(bytes[0]),
                   static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8)),
                   static_cast<std::uint16_t>(bytes[3] | (bytes[4] << 8))};
}

void noteForegroundRelease(TunePlayer& player) {
  if (foregroundRuleHolds(player)) {
    player.foregroundReleased = true;
  }
}

// The program's lock and sleep for playTuneWith: the machine's lock that the tick runs under,
// with the ticks due caught up at each taking. A wait that finds the display stale shows the
// screen again with the lock let go, so that the tick never waits for the display.
struct MachinePlayerHost {
  Machine& machine;
  const Screen* shownScreen = nullptr;
  void lock() { holdPlayer(machine); }
  void unlock() { machine.unlockPlayer(); }
  // Entered and left with the lock held. The player may have changed meanwhile, so playTuneWith
  // tests its condition again after each wait.
  void waitWhileLocked() {
    if (machine.waitForPlayerChange() == WakeReason::DisplayStale && shownScreen != nullptr) {
      machine.unlockPlayer();
      machine.showScreen(*shownScreen, {});
      holdPlayer(machine);
    }
  }
};

}  // namespace

void holdPlayer(Machine& machine) {
  machine.lockPlayer();
  machine.catchUpPlayer();
}

bool tryQueueEntry(TunePlayer& player, NoteEntry entry) {
  NoteQueue& queue = player.noteQueue;
  // Counts are multiples of 5, so 185 is the largest accepted; it grows to 190 and still fits in
  // 192.
  if (queue.bytesInUse > kMostBytesInUseForAdd) {
    return false;
  }
  const std::array<std::uint8_t, kEntryBytes> bytes = {
      static_cast<std::uint8_t>(entry.kind), static_cast<std::uint8_t>(entry.tickCount & 0xFFu),
      static_cast<std::uint8_t>(entry.tickCount >> 8),
      static_cast<std::uint8_t>(entry.divisor & 0xFFu),
      static_cast<std::uint8_t>(entry.divisor >> 8)};
  const std::size_t tail = queue.headOffset + queue.bytesInUse;
  for (std::size_t i = 0; i < kEntryBytes; ++i) {
    queue.ring[(tail + i) % kRingBytes] = bytes[i];
  }
  queue.bytesInUse += kEntryBytes;
  if (entry.kind == EntryKind::Tone) {
    ++player.tonesWaiting;
  }
  return true;
}

std::size_t entriesQueued(const NoteQueue& queue) {
  return queue.bytesInUse / kEntryBytes;
}

// Hands takeEntry a copy cut down to the one entry, so the real queue keeps it.
NoteEntry queuedEntry(const NoteQueue& queue, std::size_t index) {
  VARNTESS_ASSERT(index < entriesQueued(queue), "only an entry in the ring can be read");
  NoteQueue copy = queue;
  copy.headOffset = (queue.headOffset + (index * kEntryBytes)) % kRingBytes;
  copy.bytesInUse = kEntryBytes;
  return takeEntry(copy);
}

void startTick(TunePlayer& player) {
  player.tickRunning = true;
  player.speakerOn = true;
}

void playerTick(TunePlayer& player) {
  if (!player.tickRunning) {
    return;
  }
  // An entry of 3 ticks goes 3, 2, 1, and the third tick after it was taken brings it to 0 and
  // falls through to take the next one without a gap. An entry of 0 ticks also lasts until the
  // next tick.
  if (player.ticksLeft > 0) {
    --player.ticksLeft;
    if (player.ticksLeft > 0) {
      noteForegroundRelease(player);
      return;
    }
  }
  if (player.noteQueue.bytesInUse == 0) {
    player.speakerOn = false;
    player.tickRunning = false;
  } else {
    const NoteEntry entry = takeEntry(player.noteQueue);
    if (entry.kind == EntryKind::Tone) {
      --player.tonesWaiting;
    }
    player.ticksLeft = entry.tickCount;
    player.soundingDivisor = entry.divisor;
  }
  noteForegroundRelease(player);
}

std::uint32_t ticksUntilPossibleChange(const TunePlayer& player) {
  if (!player.tickRunning) {
    return 0;
  }
  // With 5 ticks left, the fourth tick from now leaves 1, the first point at which the foreground
  // rule can hold; with 2 or fewer it is the very next tick.
  return player.ticksLeft > 2 ? player.ticksLeft - 1u : 1u;
}

bool foregroundRuleHolds(const TunePlayer& player) {
  return player.tonesWaiting <= 1 && player.ticksLeft <= 1;
}

void armForegroundWait(TunePlayer& player) {
  // Assigns rather than only sets, which clears a release left over from an earlier wait.
  player.foregroundReleased = foregroundRuleHolds(player);
}

bool foregroundMayReturn(const TunePlayer& player) {
  return player.foregroundReleased || foregroundRuleHolds(player);
}

// With both counters at 0 the foreground rule holds, so a waiting foreground call may return. The
// settings and the divisor are kept.
void haltPlayer(TunePlayer& player) {
  player.noteQueue = NoteQueue{};
  player.tonesWaiting = 0;
  player.ticksLeft = 0;
  player.speakerOn = false;
  player.tickRunning = false;
}

void playTune(TunePlayer& player, std::string_view music, Machine& machine,
              const Screen* shownScreen) {
  MachinePlayerHost host{machine, shownScreen};
  playTuneWith(player, music, host);
}

void resetPlayer(TunePlayer& player, Machine& machine) {
  holdPlayer(machine);
  haltPlayer(player);
  player.tuneSettings = TuneSettings{};
  player.soundingDivisor = kSilentDivisor;
  player.foregroundReleased = false;
  machine.unlockPlayer();
}

void stopPlayer(TunePlayer& player, Machine& machine) {
  holdPlayer(machine);
  haltPlayer(player);
  machine.unlockPlayer();
  machine.closeSoundOutput();
}

std::uint16_t countTonesWaiting(const TunePlayer& player, Machine& machine) {
  // Ticks already due are run first, so tones they take out are no longer counted.
  holdPlayer(machine);
  const std::uint16_t count = player.tonesWaiting;
  machine.unlockPlayer();
  return count;
}

}  // namespace varntess
