#include "services/tune_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "services/run_error.h"

namespace varntess {
namespace {

constexpr std::uint16_t kC4Divisor = 1139;  // 1,193,180 / 1047

std::vector<NoteEntry> readAll(std::string_view music, TuneSettings& settings) {
  std::vector<NoteEntry> entries;
  MusicReader reader{music, 0};
  while (const std::optional<NoteParts> note = readNextNote(reader, settings)) {
    for (std::size_t i = 0; i < note->entry_count; ++i) {
      entries.push_back(note->entries[i]);
    }
  }
  return entries;
}

std::vector<NoteEntry> readAll(std::string_view music) {
  TuneSettings settings{};
  return readAll(music, settings);
}

NoteEntry tone(std::uint16_t ticks, std::uint16_t divisor) {
  return NoteEntry{EntryKind::Tone, ticks, divisor};
}
NoteEntry gap(std::uint16_t ticks) {
  return NoteEntry{EntryKind::Silence, ticks, kSilentDivisor};
}

std::uint32_t totalTicks(const std::vector<NoteEntry>& entries) {
  return std::accumulate(entries.begin(), entries.end(), 0u,
                         [](std::uint32_t sum, const NoteEntry& e) { return sum + e.tick_count; });
}

// Notes of the program's strings: frequency and whether it is a half note (else a quarter).
struct PlainNote {
  std::uint32_t frequency_hz;
  bool half;
};

std::vector<NoteEntry> normalNotesAtTempo120(const std::vector<PlainNote>& notes) {
  std::vector<NoteEntry> entries;
  for (const PlainNote& note : notes) {
    const auto divisor = static_cast<std::uint16_t>(1'193'180 / note.frequency_hz);
    entries.push_back(tone(note.half ? 525 : 262, divisor));
    entries.push_back(gap(note.half ? 75 : 37));
  }
  return entries;
}

TEST(MusicReader, ProgramStringsReadIntoExactlyTheirEntries) {
  constexpr std::uint32_t C4 = 1047, D4 = 1175, E4 = 1319;
  constexpr std::uint32_t D3 = 587, E3 = 659, F3 = 699, G3 = 784, A3 = 880, B3 = 988;
  struct Case {
    std::string_view music;
    std::vector<PlainNote> notes;
    std::size_t entry_count;
    std::uint32_t tick_count;
    PlayMode mode;
  };
  const std::vector<Case> cases = {
      {"mbo4cccl2el4o3bgeafdfal2gl4",
       {{C4, false},
        {C4, false},
        {C4, false},
        {E4, true},
        {B3, false},
        {G3, false},
        {E3, false},
        {A3, false},
        {F3, false},
        {D3, false},
        {F3, false},
        {A3, false},
        {G3, true}},
       26,
       4489,
       PlayMode::Background},
      {"mfo3dedego4co3bo4cdc",
       {{D3, false},
        {E3, false},
        {D3, false},
        {E3, false},
        {G3, false},
        {C4, false},
        {B3, false},
        {C4, false},
        {D4, false},
        {C4, false}},
       20,
       2990,
       PlayMode::Foreground},
      {"mfo3bo4cdl2cl4",
       {{B3, false}, {C4, false}, {D4, false}, {C4, true}},
       8,
       1497,
       PlayMode::Foreground},
  };
  // The strings are read one after the other, each with the settings the one before left.
  TuneSettings settings{};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.music));
    const std::vector<NoteEntry> entries = readAll(c.music, settings);
    EXPECT_EQ(entries, normalNotesAtTempo120(c.notes));
    EXPECT_EQ(entries.size(), c.entry_count);
    EXPECT_EQ(totalTicks(entries), c.tick_count);
    EXPECT_EQ(settings.mode, c.mode);
    EXPECT_EQ(settings.noteLength, 4);
    EXPECT_EQ(settings.tempo, 120);
    EXPECT_EQ(settings.articulation, Articulation::Normal);
  }
  EXPECT_EQ(settings.octave, 4);
  EXPECT_EQ(readAll("mbo4c")[0].divisor, kC4Divisor);
}

TEST(PitchRule, TopOctaveIsEqualTemperedWithA7040RoundedToWholeHertz) {
  for (int position = 0; position < 12; ++position) {
    const double exact_hz = 7040.0 * std::pow(2.0, (position - 9) / 12.0);
    EXPECT_EQ(kTopOctavePitches_hz[static_cast<std::size_t>(position)], std::lround(exact_hz))
        << "position " << position;
  }
}

TEST(PitchRule, HalvingRoundsHalvesUpAndMatchesTheKnownRows) {
  // Rows C D E F G A B; columns octave 0, 2, 3, 4, 6.
  constexpr std::array<int, 5> kOctaves = {0, 2, 3, 4, 6};
  constexpr std::array<int, 7> kPositions = {0, 2, 4, 5, 7, 9, 11};
  constexpr std::array<std::array<int, 5>, 7> kRows = {{{65, 262, 523, 1047, 4186},
                                                        {73, 294, 587, 1175, 4699},
                                                        {82, 330, 659, 1319, 5274},
                                                        {87, 349, 699, 1397, 5588},
                                                        {98, 392, 784, 1568, 6272},
                                                        {110, 440, 880, 1760, 7040},
                                                        {123, 494, 988, 1976, 7902}}};
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    for (std::size_t column = 0; column < kOctaves.size(); ++column) {
      EXPECT_EQ(noteFrequency_hz(kPositions[row], kOctaves[column]), kRows[row][column])
          << "position " << kPositions[row] << " octave " << kOctaves[column];
    }
  }
  // 4186 / 4 = 1046.5 goes up; 5588 / 8 = 698.5 goes up; 7902 / 64 = 123.47 goes down.
  EXPECT_EQ(divisorForFrequency(1047), kC4Divisor);
  EXPECT_EQ(divisorForFrequency(0), 18);
  EXPECT_EQ(divisorForFrequency(37), 32248);
}

TEST(PitchRule, FrequenciesOneTo36HertzAreRefused) {
  for (std::uint32_t frequency_hz : {1u, 20u, 36u}) {
    EXPECT_THROW(divisorForFrequency(frequency_hz), RunError) << frequency_hz;
  }
}

TEST(LengthRule, CountsDotsArticulationAndTicks) {
  struct Case {
    std::string_view music;
    std::vector<NoteEntry> entries;
  };
  const std::vector<Case> cases = {
      {"c", {tone(262, kC4Divisor), gap(37)}},
      {"l2c", {tone(525, kC4Divisor), gap(75)}},
      {"c4.", {tone(393, kC4Divisor), gap(55)}},        // 200 + 100
      {"c4..", {tone(459, kC4Divisor), gap(64)}},       // 200 + 100 + 50
      {"t255l64c...", {tone(10, kC4Divisor), gap(1)}},  // 5 + 2 + 1 + 0
      {"t255l64c", {tone(6, kC4Divisor)}},              // 5: its gap of 0 gives no entry
      {"t32l1c", {tone(3937, kC4Divisor), gap(562)}},   // 3000
      {"c16", {tone(64, kC4Divisor), gap(9)}},          // 50
      {"msc", {tone(225, kC4Divisor), gap(75)}},
      {"mlc", {tone(300, kC4Divisor)}},
      {"msmnc", {tone(262, kC4Divisor), gap(37)}},
      {"p4", {tone(300, kSilentDivisor)}},
      {"msp2", {tone(600, kSilentDivisor)}},
      {"n0", {tone(300, kSilentDivisor)}},
      {"l8n0", {tone(150, kSilentDivisor)}},
      {"c0", {tone(262, kC4Divisor), gap(37)}},  // length 0 is the default length
      {"p0", {}},
      {"t200c", {tone(157, kC4Divisor), gap(22)}},  // 96000 / 800 = 120
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readAll(c.music), c.entries) << c.music;
  }
}

TEST(MusicReader, PitchCommandsReachTheRightDivisor) {
  struct Case {
    std::string_view music;
    std::uint16_t divisor;
  };
  const std::vector<Case> cases = {
      {"c#", 1075},          {"c+", 1075},         {"d-", 1075},  // 4435 / 4 = 1108.75 -> 1109
      {"b-", 639},           {"a#", 639},                         // 7459 / 4 -> 1865
      {"o6b", 150},          {"o0c", 18356},                      // the ends of the range
      {"n1", 18356},         {"n49", kC4Divisor},  {"n84", 150}, {"n12", 9700},  // B0: 123 Hz
      {"o6>c", 285},         {"o0<c", 18356},       // no octave beyond 0 to 6
      {"<c", 2281},          {"o3>c", kC4Divisor},  // C3 523
      {"o260c", kC4Divisor},                        // only the low 8 bits of 260
      {"O 4 C", kC4Divisor},
  };
  for (const Case& c : cases) {
    const std::vector<NoteEntry> entries = readAll(c.music);
    ASSERT_FALSE(entries.empty()) << c.music;
    EXPECT_EQ(entries[0].divisor, c.divisor) << c.music;
  }
}

TEST(MusicReader, SkipsBlanksCaseAndSemicolonsAfterNumbersAndNotes) {
  const std::vector<NoteEntry> two_quarters = {tone(262, kC4Divisor), gap(37), tone(262, 1015),
                                               gap(37)};
  for (std::string_view music : {"cd", "C D", " c\t;d;", "l4;c;d", "o4;c4;d4;", "c0004d"}) {
    EXPECT_EQ(readAll(music), two_quarters) << music;
  }
  // The digits of a number may stand apart; five digits are accepted when they end the string.
  EXPECT_EQ(readAll("c1 6"), readAll("c16"));
  EXPECT_EQ(readAll("c00016"), readAll("c16"));
}

TEST(MusicReader, SettingsCommandsChangeOnlyTheSettings) {
  TuneSettings settings{};
  EXPECT_TRUE(readAll("mbo2l16t200ms", settings).empty());
  EXPECT_EQ(settings, (TuneSettings{2, 16, 200, Articulation::Staccato, PlayMode::Background}));
  EXPECT_TRUE(readAll("mfmlo5>>", settings).empty());
  EXPECT_EQ(settings, (TuneSettings{6, 16, 200, Articulation::Legato, PlayMode::Foreground}));
}

TEST(MusicReader, MalformedStringsRaiseIllegalFunctionCall) {
  const std::vector<std::string_view> cases = {
      "h",       "c;;",     ";",       "mf;",      ".",   "#",   "c$",   // not a command
      "o",       "oc",      "l",       "t",        "n",   "p",   "tc",   // a number is missing
      "o7",      "l65",     "t31",     "t256",     "n85", "p65", "c65",  // out of range
      "l0",      "l256",                                                 // a length of 0
      "b#",      "b+",      "c-",      "e#",       "e+",  "f-",          // no such note
      "l12345c", "c123456", "o00004c", "t00120 c",                       // too many digits
      "m",       "mx",      "m4",      "x",        "xa",  "p4.", "<;",
  };
  for (std::string_view music : cases) {
    try {
      readAll(music);
      ADD_FAILURE() << "accepted: " << music;
    } catch (const RunError& error) {
      EXPECT_EQ(error.failure, Failure::IllegalFunctionCall) << music;
    }
  }
}

TEST(MusicReader, NotesBeforeAMalformedCommandHaveBeenRead) {
  TuneSettings settings{};
  MusicReader reader{"o3cdh", 0};
  EXPECT_TRUE(readNextNote(reader, settings).has_value());
  EXPECT_TRUE(readNextNote(reader, settings).has_value());
  EXPECT_THROW(readNextNote(reader, settings), RunError);
  EXPECT_EQ(settings.octave, 3);
}

// ---- Queue and tick, stepped by hand ----

// Runs playTuneWith with one tick in place of each brief sleep, checks that the lock is taken
// and given back in pairs, and notes every entry the tick loads (its ticks and divisor).
struct SteppedHost {
  TunePlayer* player = nullptr;
  int ticks_run = 0;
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
    ++ticks_run;
  }
};

struct SteppedPlayer : ::testing::Test {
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
    EXPECT_EQ(host.loaded[i].tick_count, expected[i].tick_count) << i;
    EXPECT_EQ(host.loaded[i].divisor, expected[i].divisor) << i;
  }
}

TEST_F(SteppedPlayer, FullQueueStartsTheTickAndRetriesOnlyTheEntryThatDidNotFit) {
  // 20 quarter notes, 40 entries: the 39th (the 20th tone) fits after the first tick takes the
  // first tone out; the 40th (its gap) only when that tone's 262 ticks are over.
  play("mbcccccccccccccccccccc");
  EXPECT_EQ(host.ticks_run, 1 + 262);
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
  EXPECT_EQ(host.ticks_run, 0);
  EXPECT_FALSE(player.tickRunning);
  EXPECT_FALSE(player.speakerOn);
  EXPECT_EQ(entriesQueued(player.noteQueue), 0u);
}

TEST_F(SteppedPlayer, OpeningStringReturnsAtOnceAndPlays4489TicksThenGoesIdle) {
  play("mbo4cccl2el4o3bgeafdfal2gl4");
  EXPECT_EQ(host.ticks_run, 0);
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
  EXPECT_EQ(host.ticks_run, (2 * 299) + 262);
  EXPECT_EQ(player.soundingDivisor, 1015);  // D of octave 4
  EXPECT_EQ(player.ticksLeft, 1);
  EXPECT_EQ(player.tonesWaiting, 1);
  ASSERT_EQ(entriesQueued(player.noteQueue), 3u);
  EXPECT_EQ(queuedEntry(player.noteQueue, 1), tone(525, kC4Divisor));
  EXPECT_EQ(runToIdle(), 37 + 525 + 75 + 1);
}

TEST_F(SteppedPlayer, SingleNoteForegroundStringReturnsAtOnce) {
  play("mfc");
  EXPECT_EQ(host.ticks_run, 0);
  EXPECT_TRUE(player.tickRunning);
  EXPECT_EQ(player.tonesWaiting, 1);
  EXPECT_EQ(runToIdle(), 299 + 1);
}

TEST_F(SteppedPlayer, EntriesOfAnEarlierBackgroundStringCountForAForegroundCall) {
  play("mbcde");
  EXPECT_EQ(host.ticks_run, 0);
  play("mfg");  // one note of its own, but it waits for the background notes too
  EXPECT_EQ(host.ticks_run, (2 * 299) + 262);
  EXPECT_EQ(player.soundingDivisor, 904);  // E of octave 4, the earlier string's last tone
  play("mf");  // no notes: it still waits by the same rule, which already holds
  EXPECT_EQ(host.ticks_run, (2 * 299) + 262);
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
  stopPlayer(player);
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
  resetPlayer(player);
  EXPECT_EQ(player.tuneSettings, TuneSettings{});
  EXPECT_FALSE(player.tickRunning);
  EXPECT_EQ(entriesQueued(player.noteQueue), 0u);
  EXPECT_EQ(player.tonesWaiting, 0);
}

}  // namespace
}  // namespace varntess
