/*
 * Checks how a music string becomes NoteEntry values, each a tick count with a timer divisor, and
 * how its commands change the TuneSettings that the next string starts from. The readAll helpers
 * collect the entries of a whole string, while the last test steps through one with readNextNote.
 * The pitch rules are tested on their own against known frequencies, and malformed strings must
 * raise RunError.
 */
#include "services/music_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "support/music_entries.h"

namespace varntess {
namespace {

// The quotient is 1139.6 and is cut, not rounded; normalNotesAtTempo120 divides the same way.
constexpr std::uint16_t kC4Divisor = 1139;  // 1,193,180 / 1047

using test_support::gap;
using test_support::tone;

// The settings are both read and changed, so a caller can pass them on to the next string or check
// what a string left behind.
std::vector<NoteEntry> readAll(std::string_view music, TuneSettings& settings) {
  return test_support::entriesOf(music, settings);
}

// For strings tested on their own: the expected values rely on octave 4, quarter notes, tempo 120
// and normal articulation at the start.
std::vector<NoteEntry> readAll(std::string_view music) {
  return test_support::entriesOf(music);
}

std::uint32_t totalTicks(const std::vector<NoteEntry>& entries) {
  return std::accumulate(entries.begin(), entries.end(), 0u,
                         [](std::uint32_t sum, const NoteEntry& e) { return sum + e.tickCount; });
}

// Notes of the program's strings: frequency and whether it is a half note (else a quarter).
struct PlainNote {
  std::uint32_t frequencyHz;
  bool half;
};

// Each note gives a sounding part and a silent gap. A quarter is 300 ticks, cut to 262 + 37, so
// one tick is lost to rounding down; a half is 600 and splits evenly into 525 + 75.
std::vector<NoteEntry> normalNotesAtTempo120(const std::vector<PlainNote>& notes) {
  std::vector<NoteEntry> entries;
  for (const PlainNote& note : notes) {
    const auto divisor = static_cast<std::uint16_t>(1'193'180 / note.frequencyHz);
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
    // This count and tickCount are written out as a check that does not depend on
    // normalNotesAtTempo120. The first string has 11 quarters and 2 halves: 26 entries and 11 *
    // 299 + 2 * 600 = 4489 ticks.
    std::size_t entryCount;
    std::uint32_t tickCount;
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
  // Every string sets its mode and octave first but not its tempo or starting length, so
  // TuneSettings{} must already mean quarters at 120.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.music));
    const std::vector<NoteEntry> entries = readAll(c.music, settings);
    EXPECT_EQ(entries, normalNotesAtTempo120(c.notes));
    EXPECT_EQ(entries.size(), c.entryCount);
    EXPECT_EQ(totalTicks(entries), c.tickCount);
    EXPECT_EQ(settings.mode, c.mode);
    EXPECT_EQ(settings.noteLength, 4);
    EXPECT_EQ(settings.tempo, 120);
    EXPECT_EQ(settings.articulation, Articulation::Normal);
  }
  EXPECT_EQ(settings.octave, 4);
  EXPECT_EQ(readAll("mbo4c")[0].divisor, kC4Divisor);
}

// Position 0 is C and 9 is A, so the exponent is the distance from A: C is 7040 * 2^(-9/12) =
// 4186.01, kept as 4186.
TEST(PitchRule, TopOctaveIsEqualTemperedWithA7040RoundedToWholeHertz) {
  for (int position = 0; position < 12; ++position) {
    const double exactHz = 7040.0 * std::pow(2.0, (position - 9) / 12.0);
    EXPECT_EQ(kTopOctavePitchesHz[static_cast<std::size_t>(position)], std::lround(exactHz))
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
  // Lower octaves divide the top one by a power of two and round once. For C in octave 3, 4186 / 8
  // = 523.25 gives 523; halving and rounding octave by octave would give 2093, 1047 and then 524.
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    for (std::size_t column = 0; column < kOctaves.size(); ++column) {
      EXPECT_EQ(noteFrequencyHz(kPositions[row], kOctaves[column]), kRows[row][column])
          << "position " << kPositions[row] << " octave " << kOctaves[column];
    }
  }
  // 4186 / 4 = 1046.5 goes up; 5588 / 8 = 698.5 goes up; 7902 / 64 = 123.47 goes down.
  EXPECT_EQ(divisorForFrequency(1047), kC4Divisor);
  // Zero is accepted although 1 to 36 are refused; a divisor of 18 stands for about 66,288 Hz, far
  // above hearing.
  EXPECT_EQ(divisorForFrequency(0), 18);
  EXPECT_EQ(divisorForFrequency(37), 32248);
}

// At 36 Hz the quotient would be 33143, above the largest signed 16-bit value, 32767; at 37 Hz it
// is 32248 and still fits.
TEST(PitchRule, FrequenciesOneTo36HertzAreRefused) {
  for (std::uint32_t frequencyHz : {1u, 20u, 36u}) {
    EXPECT_THROW(divisorForFrequency(frequencyHz), RunError) << frequencyHz;
  }
}

// The numbers come from steps that each round down. 96000 / (tempo * length) gives a count, each
// dot adds half of the part before it, the count is split 7/8 to 1/8 (staccato 3/4 to 1/4, legato
// undivided), and each part is multiplied by 3/2. For "c4." the count 300 splits into 262 and 37,
// giving 393 and 55. Multiplying before the split would make the gap 56.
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

// For n, the number less one divided by 12 gives octave and position: n49 is 48 = 4 * 12 + 0, C of
// octave 4, and n84 is 83 = 6 * 12 + 11, B of octave 6.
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
  const std::vector<NoteEntry> twoQuarters = {tone(262, kC4Divisor), gap(37), tone(262, 1015),
                                              gap(37)};
  for (std::string_view music : {"cd", "C D", " c\t;d;", "l4;c;d", "o4;c4;d4;", "c0004d"}) {
    EXPECT_EQ(readAll(music), twoQuarters) << music;
  }
  // The digits of a number may stand apart; five digits are accepted when they end the string.
  EXPECT_EQ(readAll("c1 6"), readAll("c16"));
  EXPECT_EQ(readAll("c00016"), readAll("c16"));
}

TEST(MusicReader, SettingsCommandsChangeOnlyTheSettings) {
  TuneSettings settings{};
  EXPECT_TRUE(readAll("mbo2l16t200ms", settings).empty());
  EXPECT_EQ(settings, (TuneSettings{2, 16, 200, Articulation::Staccato, PlayMode::Background}));
  // Starts from what the first string left, so length 16 and tempo 200 must survive. Two steps up
  // from octave 5 stop at 6.
  EXPECT_TRUE(readAll("mfmlo5>>", settings).empty());
  EXPECT_EQ(settings, (TuneSettings{6, 16, 200, Articulation::Legato, PlayMode::Foreground}));
}

// Some near neighbours are valid: "b-" is a note but "b#" is not, and "c0" and "p0" pass where
// "l0" fails. "l256" fails as a length of 0 because only the low 8 bits count.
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
    // The exception is caught by hand because EXPECT_THROW would check its type but not its
    // failure code.
    try {
      readAll(music);
      ADD_FAILURE() << "accepted: " << music;
    } catch (const RunError& error) {
      EXPECT_EQ(error.failure, Failure::IllegalFunctionCall) << music;
    }
  }
}

// The error comes only when the reader arrives at "h", so the two notes are already out, and the
// octave set on the way is not taken back.
TEST(MusicReader, NotesBeforeAMalformedCommandHaveBeenRead) {
  TuneSettings settings{};
  MusicReader reader{"o3cdh", 0};
  EXPECT_TRUE(readNextNote(reader, settings).has_value());
  EXPECT_TRUE(readNextNote(reader, settings).has_value());
  EXPECT_THROW(readNextNote(reader, settings), RunError);
  EXPECT_EQ(settings.octave, 3);
}

}  // namespace
}  // namespace varntess
