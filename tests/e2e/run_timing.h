#pragma once

// The run's sound on the tick model: the entries of its three tunes and when the run reaches its
// key wait, for the checks that a run keeps to the timer's clock.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "run_program.h"
#include "services/tune_player.h"
#include "support/music_entries.h"

namespace varntess::test_support {

inline const double kTickSeconds = static_cast<double>(kTickPeriodCycles) / kTimerClockHz;

// The run's entries in the order they sound: the three tunes, one after the other, read with
// the settings that each leaves to the next.
inline std::vector<NoteEntry> runEntries() {
  TuneSettings settings{};
  std::vector<NoteEntry> entries;
  for (std::string_view tune : {kOpeningTune, kFirstClosingTune, kSecondClosingTune}) {
    const std::vector<NoteEntry> some = entriesOf(tune, settings);
    entries.insert(entries.end(), some.begin(), some.end());
  }
  return entries;
}

// The tick, counted from the first tone's start, in which the last call returns and the key wait
// begins: the last tick of the tone of the second closing tune's next-to-last note.
inline double keyWaitTicks(const std::vector<NoteEntry>& entries) {
  std::size_t lastTone = 0;
  std::size_t nextToLastTone = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == EntryKind::Tone) {
      nextToLastTone = lastTone;
      lastTone = i;
    }
  }
  double ticks = 0;
  for (std::size_t i = 0; i <= nextToLastTone; ++i) {
    ticks += entries[i].tickCount;
  }
  return ticks - 1;
}

// The run ends at the key wait when the model says, quietly. The run is timed from its exec, so
// its start-up (slow on a loaded machine or in a sanitizer build) and the device's close come
// on top of the model: up to 2 % late is allowed, and 1 % early, which catches the fault the
// bound is for: a lost device paced by the sound library's own rounded delays brought the key
// wait 2-3 % early.
inline void expectEndedOnTimeQuietly(const ProgramRun& run) {
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  const double modelSeconds = keyWaitTicks(runEntries()) * kTickSeconds;
  EXPECT_GE(run.seconds, 0.99 * modelSeconds);
  EXPECT_LE(run.seconds, 1.02 * modelSeconds);
}

}  // namespace varntess::test_support
