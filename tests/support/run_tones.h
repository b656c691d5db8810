#pragma once

// The run's tones as the tick model has them, and the check of a recording of a whole run against
// them, tone by tone: shared by the tests that record the whole program through a sound server.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "driver/main_sequence.h"
#include "services/tune_player.h"
#include "support/music_entries.h"
#include "support/sound_analysis.h"

namespace varntess::test_support {

inline const double kTickSeconds = static_cast<double>(kTickPeriodCycles) / kTimerClockHz;

// A resampling server leaves a faint tail after each tone; below this a sample is silence.
inline constexpr float kServerQuietLevel = 1e-4f;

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

inline double wholeSoundTicks(const std::vector<NoteEntry>& entries) {
  double ticks = 0;
  for (const NoteEntry& entry : entries) {
    ticks += entry.tickCount;
  }
  return ticks;
}

// Where each stretch of sound begins and how long it lasts, in ticks from the first one.
inline std::string describeSpans(const std::vector<Span>& spans, double tick) {
  std::string text;
  for (const Span& span : spans) {
    text += std::to_string((static_cast<double>(span.begin) - static_cast<double>(spans[0].begin)) /
                           tick) +
            "+" + std::to_string(static_cast<double>(span.end - span.begin) / tick) + " ";
  }
  return text;
}

// The worst of a recording's tones against the model, for the reports of the checks.
struct ToneFigures {
  std::size_t toneCount = 0;
  double worstStartTicks = 0.0;   // onset against the model, on one timeline from the first
  double worstLengthTicks = 0.0;  // length against the model
  double worstPitchShare = 0.0;   // |measured - expected| / expected
};

// Checks a recording of the whole run tone by tone: one stretch of sound per tone and none
// between them, each on the timeline of the first within a tick, as long as its entry within a
// tick, without a hole, at its pitch, and (where long enough to tell) without a click.
inline ToneFigures expectToneByTone(const std::vector<float>& samples, int rateHz) {
  ToneFigures figures;
  const std::vector<NoteEntry> entries = runEntries();
  std::vector<std::size_t> tones;  // indices of the entries that sound
  std::vector<double> startTicks(entries.size() + 1, 0.0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].divisor != kSilentDivisor) {
      tones.push_back(i);
    }
    startTicks[i + 1] = startTicks[i] + entries[i].tickCount;
  }
  const std::vector<Span> spans = soundingSpans(samples, kServerQuietLevel);
  const double tick = kTickSeconds * rateHz;
  figures.toneCount = spans.size();
  EXPECT_EQ(spans.size(), tones.size())
      << "a tone missing, a hole in a tone, or sound in a silence; the sound heard, in ticks: "
      << describeSpans(spans, tick);
  if (spans.size() != tones.size()) {
    return figures;
  }
  const double origin = static_cast<double>(spans[0].begin) - startTicks[tones[0]] * tick;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    SCOPED_TRACE("tone " + std::to_string(k));
    const NoteEntry& entry = entries[tones[k]];
    const double beginTicks = (static_cast<double>(spans[k].begin) - origin) / tick;
    const double endTicks = (static_cast<double>(spans[k].end) - origin) / tick;
    // Onsets on one timeline: a dropout delays all the sound after it.
    EXPECT_NEAR(beginTicks, startTicks[tones[k]], 1.0);
    EXPECT_NEAR(endTicks - beginTicks, entry.tickCount, 1.0);
    EXPECT_LE(longestQuietRun(samples, spans[k], kServerQuietLevel), 3u)
        << "a run of silent samples inside the tone";
    const double expectedHz = static_cast<double>(kTimerClockHz) / entry.divisor;
    const auto fade = static_cast<std::size_t>(tick);
    const double measuredHz =
        zeroCrossingFrequencyHz(samples, Span{spans[k].begin + fade, spans[k].end - fade}, rateHz);
    EXPECT_NEAR(measuredHz, expectedHz, 0.001 * expectedHz);
    // A click or a short hole shows as sound that is not the tone's own harmonics.
    if (spans[k].end - spans[k].begin > 16384 + (4 * fade)) {
      EXPECT_LT(strongestForeignLineDb(samples, spans[k].begin + (2 * fade), expectedHz, rateHz),
                -50.0);
    }
    figures.worstStartTicks =
        std::max(figures.worstStartTicks, std::abs(beginTicks - startTicks[tones[k]]));
    figures.worstLengthTicks =
        std::max(figures.worstLengthTicks, std::abs((endTicks - beginTicks) - entry.tickCount));
    figures.worstPitchShare =
        std::max(figures.worstPitchShare, std::abs(measuredHz - expectedHz) / expectedHz);
  }
  return figures;
}

}  // namespace varntess::test_support
