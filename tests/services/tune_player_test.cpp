#include "services/tune_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "support/assert_failure.h"
#include "support/memory_machine.h"
#include "support/music_entries.h"

namespace varntess {
namespace {

constexpr std::uint16_t kC4Divisor = 1139;  // 1,193,180 / 1047

using test_support::gap;
using test_support::tone;

std::vector<NoteEntry> readAll(std::string_view music) {
  return test_support::entriesOf(music);
}

// ---- Queue and tick, stepped by hand ----

// Runs playTuneWith with one tick in place of each brief sleep, checks that the lock is taken
// and given back in pairs, and notes every entry the tick loads (its ticks and divisor).
struct SteppedHost {
  TunePlayer* player = nullptr;
  int ticksRun = 0;
  bool locked = false;
  std::vector<NoteEntry> loaded;
  void lock() {
    EXPECT_FALSE(locked);
    locked = true;
  }
  void unlock() {
    EXPECT_TRUE(locked);
    locked = false;
  }
  // The wait gives the lock up while the tick runs.
  void waitWhileLocked() {
    EXPECT_TRUE(locked);
    locked = false;
    tick();
    locked = true;
  }
  void tick() {
    const std::uint16_t before = player->ticksLeft;
    playerTick(*player);
    if (before <= 1 && player->tickRunning) {
      loaded.push_back(NoteEntry{EntryKind::Silence, player->ticksLeft, player->soundingDivisor});
    }
    ++ticksRun;
  }
};

struct SteppedPlayer : ::testing::Test {
  test_support::MemoryMachine machine;
  TunePlayer player{};
  SteppedHost host{&player, 0, false, {}};

  void play(std::string_view music) { playTuneWith(player, music, host); }

  // Runs ticks until the player is idle; returns how many.
  int runToIdle() {
    int ticks = 0;
    while (player.tickRunning) {
      host.tick();
      ++ticks;
      if (ticks > 100'000) {
        ADD_FAILURE() << "the tick never goes idle";
        break;
      }
    }
    return ticks;
  }
};

TEST_F(SteppedPlayer, QueueTakes38EntriesAndAThirtyNinthOnceOneHasLeft) {
  for (int i = 0; i < 38; ++i) {
    ASSERT_TRUE(tryQueueEntry(player, tone(10, static_cast<std::uint16_t>(100 + i)))) << i;
  }
  EXPECT_EQ(player.noteQueue.bytesInUse, 190u);
  EXPECT_FALSE(tryQueueEntry(player, gap(5)));
  EXPECT_EQ(player.tonesWaiting, 38);
  startTick(player);
  playerTick(player);  // takes the first entry out
  EXPECT_EQ(player.soundingDivisor, 100);
  EXPECT_EQ(player.tonesWaiting, 37);
  EXPECT_TRUE(tryQueueEntry(player, gap(5)));
  EXPECT_FALSE(tryQueueEntry(player, gap(5)));
  // Around the ring (192 bytes is no multiple of 5) every entry comes out whole and in order.
  for (std::size_t i = 0; i < 37; ++i) {
    EXPECT_EQ(queuedEntry(player.noteQueue, i), tone(10, static_cast<std::uint16_t>(101 + i)));
  }
  EXPECT_EQ(queuedEntry(player.noteQueue, 37), gap(5));
  if (test_support::kAssertsChecked) {
    EXPECT_THROW(queuedEntry(player.noteQueue, 38), test_support::AssertionFailure)
        << "past the last entry the ring holds old bytes";
  }
}

TEST_F(SteppedPlayer, LongBackgroundStringWaitsForRoomAndSoundsEveryEntryInOrder) {
  // 30 notes, 60 entries: more than the queue holds, and the ring wraps many times.
  std::string music = "mb";
  for (int i = 0; i < 10; ++i) {
    music += "o3co4d.o5e8";
  }
  const std::vector<NoteEntry> expected = readAll(music);
  ASSERT_EQ(expected.size(), 60u);
  play(music);
  // It returns once its last entry is in, with 38 still waiting.
  EXPECT_EQ(entriesQueued(player.noteQueue), 38u);
  EXPECT_EQ(host.loaded.size(), 60u - 38u);
  runToIdle();
  ASSERT_EQ(host.loaded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(host.loaded[i].tickCount, expected[i].tickCount) << i;
    EXPECT_EQ(host.loaded[i].divisor, expected[i].divisor) << i;
  }
}

TEST_F(SteppedPlayer, FullQueueStartsTheTickAndRetriesOnlyTheEntryThatDidNotFit) {
  // 20 quarter notes, 40 entries: the 39th (the 20th tone) fits after the first tick takes the
  // first tone out; the 40th (its gap) only when that tone's 262 ticks are over.
  play("mbcccccccccccccccccccc");
  EXPECT_EQ(host.ticksRun, 1 + 262);
  EXPECT_EQ(entriesQueued(player.noteQueue), 38u);
  EXPECT_EQ(player.tonesWaiting, 19);
  EXPECT_EQ(queuedEntry(player.noteQueue, 36), tone(262, kC4Divisor));
  EXPECT_EQ(queuedEntry(player.noteQueue, 37), gap(37));
  // The rest of the first gap, 19 notes, and the tick that finds the queue empty.
  EXPECT_EQ(runToIdle(), 36 + (19 * 299) + 1);
}

TEST_F(SteppedPlayer, SettingsOnlyStringQueuesNothingAndDoesNotStartTheTick) {
  play("mbo3l8t200");
  play("mfo4l4t120");
  EXPECT_EQ(host.ticksRun, 0);
  EXPECT_FALSE(player.tickRunning);
  EXPECT_FALSE(player.speakerOn);
  EXPECT_EQ(entriesQueued(player.noteQueue), 0u);
}

TEST_F(SteppedPlayer, OpeningStringReturnsAtOnceAndPlays4489TicksThenGoesIdle) {
  play("mbo4cccl2el4o3bgeafdfal2gl4");
  EXPECT_EQ(host.ticksRun, 0);
  EXPECT_TRUE(player.tickRunning);
  EXPECT_TRUE(player.speakerOn);
  EXPECT_EQ(player.tonesWaiting, 13);
  // The last entry ends after tick 4489; the next tick finds the queue empty.
  EXPECT_EQ(runToIdle(), 4489 + 1);
  EXPECT_FALSE(player.speakerOn);
  EXPECT_EQ(player.ticksLeft, 0);
  EXPECT_EQ(player.tonesWaiting, 0);
  playerTick(player);  // an idle tick changes nothing
  EXPECT_FALSE(player.tickRunning);
}

TEST_F(SteppedPlayer, ForegroundStringReturnsInTheLastTickOfItsNextToLastTone) {
  play("mfo3bo4cdl2cl4");
  // B, its gap, C, its gap: 2 x 299 ticks; then D's tone from its first to its last tick.
  EXPECT_EQ(host.ticksRun, (2 * 299) + 262);
  EXPECT_EQ(player.soundingDivisor, 1015);  // D of octave 4
  EXPECT_EQ(player.ticksLeft, 1);
  EXPECT_EQ(player.tonesWaiting, 1);
  ASSERT_EQ(entriesQueued(player.noteQueue), 3u);
  EXPECT_EQ(queuedEntry(player.noteQueue, 1), tone(525, kC4Divisor));
  EXPECT_EQ(runToIdle(), 37 + 525 + 75 + 1);
}

TEST_F(SteppedPlayer, SingleNoteForegroundStringReturnsAtOnce) {
  play("mfc");
  EXPECT_EQ(host.ticksRun, 0);
  EXPECT_TRUE(player.tickRunning);
  EXPECT_EQ(player.tonesWaiting, 1);
  EXPECT_EQ(runToIdle(), 299 + 1);
}

TEST_F(SteppedPlayer, EntriesOfAnEarlierBackgroundStringCountForAForegroundCall) {
  play("mbcde");
  EXPECT_EQ(host.ticksRun, 0);
  play("mfg");  // one note of its own, but it waits for the background notes too
  EXPECT_EQ(host.ticksRun, (2 * 299) + 262);
  EXPECT_EQ(player.soundingDivisor, 904);  // E of octave 4, the earlier string's last tone
  play("mf");  // no notes: it still waits by the same rule, which already holds
  EXPECT_EQ(host.ticksRun, (2 * 299) + 262);
}

TEST_F(SteppedPlayer, ForegroundReturnHeldByATickBetweenTwoLooks) {
  // The ticks may run in a burst between two looks of the waiting call: the moment is kept.
  play("mbcd");
  armForegroundWait(player);
  EXPECT_FALSE(foregroundMayReturn(player));
  for (int i = 0; i < 261; ++i) {
    playerTick(player);
  }
  EXPECT_FALSE(foregroundMayReturn(player));
  playerTick(player);  // the last tick of C's tone, with only D's tone still waiting
  playerTick(player);  // C's gap is sounding: 37 ticks left
  EXPECT_FALSE(foregroundRuleHolds(player));
  EXPECT_TRUE(foregroundMayReturn(player));
}

TEST_F(SteppedPlayer, StopPlayerCutsASoundingNote) {
  play("mbl1cd");
  for (int i = 0; i < 100; ++i) {
    playerTick(player);
  }
  ASSERT_TRUE(player.speakerOn);
  ASSERT_GT(player.ticksLeft, 0);
  stopPlayer(player, machine);
  EXPECT_EQ(machine.soundClosings, 1) << "the sound output is closed";
  EXPECT_FALSE(player.speakerOn);
  EXPECT_FALSE(player.tickRunning);
  EXPECT_EQ(player.ticksLeft, 0);
  EXPECT_EQ(player.tonesWaiting, 0);
  EXPECT_EQ(entriesQueued(player.noteQueue), 0u);
  playerTick(player);
  EXPECT_FALSE(player.speakerOn);
}

TEST_F(SteppedPlayer, ResetPlayerRestoresTheDefaults) {
  play("mbo2l8t60msc");
  resetPlayer(player, machine);
  EXPECT_EQ(player.tuneSettings, TuneSettings{});
  EXPECT_FALSE(player.tickRunning);
  EXPECT_EQ(entriesQueued(player.noteQueue), 0u);
  EXPECT_EQ(player.tonesWaiting, 0);
}

}  // namespace
}  // namespace varntess
