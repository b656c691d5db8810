#include "services/speaker_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/assert_failure.h"
#include "support/music_entries.h"

namespace varntess {
namespace {

using test_support::gap;
using test_support::tone;

constexpr std::uint16_t kC5Divisor = 1139;  // 1,193,180 / 1047.6 Hz

// A player whose speaker holds one pitch, with no tick of its own: what the renderer makes of a
// steady tone.
TunePlayer steadyTone(std::uint16_t divisor) {
  TunePlayer player;
  player.speakerOn = true;
  player.soundingDivisor = divisor;
  return player;
}

std::vector<float> render(SpeakerRenderer& renderer, TunePlayer& player, std::size_t frames,
                          std::size_t blockFrames, bool muted = false) {
  std::vector<float> samples(frames);
  for (std::size_t start = 0; start < frames; start += blockFrames) {
    const std::size_t count = std::min(blockFrames, frames - start);
    renderAndTick(renderer, player, samples.data() + start, count, muted);
  }
  return samples;
}

TEST(SpeakerTick, CountsExactlyTheTimerTicksOfTheSamplesRenderedWhateverTheBlocks) {
  for (const int rateHz : {44'100, 48'000}) {
    for (const std::size_t blockFrames : {std::size_t{1}, std::size_t{256}, std::size_t{1000}}) {
      TunePlayer player;
      SpeakerRenderer renderer = startSpeakerRenderer(rateHz, player);
      std::uint64_t frames = 0;
      for (const std::uint64_t upTo : {std::uint64_t{1}, std::uint64_t{82}, std::uint64_t{83},
                                       std::uint64_t{10000}, std::uint64_t{480000}}) {
        render(renderer, player, static_cast<std::size_t>(upTo - frames), blockFrames);
        frames = upTo;
        // A tick every 2048 cycles of the 1,193,180 Hz clock, counted on the sample it falls on.
        const std::uint64_t expected =
            (frames * kTimerClockHz) / (std::uint64_t{2048} * static_cast<std::uint64_t>(rateHz));
        EXPECT_EQ(renderer.ticksCounted, expected) << rateHz << " Hz, " << frames << " frames";
        EXPECT_EQ(renderer.framesRendered, frames);
      }
    }
  }
}

TEST(SpeakerTick, FirstTickFallsOnTheSampleWhereTheTimerReachesItsPeriod) {
  // 2048 * 48000 / 1193180 = 82.4 samples: the tick falls on the 83rd; at 44.1 kHz on the 76th.
  for (const auto& [rateHz, firstTickFrame] : {std::pair{48'000, 83u}, std::pair{44'100, 76u}}) {
    TunePlayer player;
    ASSERT_TRUE(tryQueueEntry(player, tone(3, kC5Divisor)));
    startTick(player);
    SpeakerRenderer renderer = startSpeakerRenderer(rateHz, player);
    EXPECT_EQ(framesUntilNextTick(renderer), firstTickFrame);
    render(renderer, player, firstTickFrame - 1, 1);
    EXPECT_EQ(renderer.ticksCounted, 0u);
    EXPECT_EQ(player.ticksLeft, 0) << "nothing taken from the queue yet";
    std::array<float, 2> samples{};
    const RenderedBlock block = renderAndTick(renderer, player, samples.data(), 1, false);
    EXPECT_EQ(renderer.ticksCounted, 1u);
    EXPECT_EQ(player.ticksLeft, 3) << "the tick took the tone";
    EXPECT_TRUE(block.playerChanged);
    EXPECT_GT(renderer.gain, 0.0) << "the tone starts on the sample of its tick, at phase 0";
    EXPECT_EQ(samples[0], 0.0f);
    renderAndTick(renderer, player, samples.data() + 1, 1, false);
    EXPECT_GT(samples[1], 0.0f);
  }
}

TEST(SpeakerFade, SwitchingOnAndOffRampsOverHalfAMillisecond) {
  // Steps of 1/24 at 48 kHz, whose 24 sums fall just short of 1 so that the 25th sample is the
  // first at full level; steps of 1/22.05 at 44.1 kHz, full from the 23rd.
  for (const auto& [rateHz, fadeFrames] : {std::pair{48'000, 25}, std::pair{44'100, 23}}) {
    TunePlayer player = steadyTone(kC5Divisor);
    SpeakerRenderer renderer = startSpeakerRenderer(rateHz, player);
    render(renderer, player, static_cast<std::size_t>(fadeFrames - 1), 1);
    EXPECT_LT(renderer.gain, 1.0) << rateHz;
    render(renderer, player, 1, 1);
    EXPECT_EQ(renderer.gain, 1.0) << rateHz;
    player.speakerOn = false;
    render(renderer, player, static_cast<std::size_t>(fadeFrames - 1), 1);
    EXPECT_GT(renderer.gain, 0.0) << rateHz;
    const std::vector<float> after = render(renderer, player, 100, 1);
    EXPECT_EQ(renderer.gain, 0.0) << rateHz;
    for (std::size_t i = 1; i < after.size(); ++i) {
      ASSERT_EQ(after[i], 0.0f) << "exact silence once faded out, sample " << i;
    }
  }
}

TEST(SpeakerTone, SilentDivisorAndInaudibleTonesRenderExactZeros) {
  EXPECT_EQ(kSilentDivisor, 18);
  EXPECT_EQ(oddHarmonicsFor(kSilentDivisor, 48'000), 0) << "66 kHz: no harmonic below the limit";
  EXPECT_EQ(oddHarmonicsFor(kC5Divisor, 48'000), 10) << "1047.6 Hz up to its 19th harmonic";
  EXPECT_EQ(oddHarmonicsFor(kC5Divisor, 32'000), 7) << "14.4 kHz limit: up to the 13th";
  TunePlayer player = steadyTone(kSilentDivisor);
  SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
  std::vector<float> samples(2048, 1.0f);
  const RenderedBlock block =
      renderAndTick(renderer, player, samples.data(), samples.size(), false);
  EXPECT_TRUE(block.silent);
  for (float sample : samples) {
    ASSERT_EQ(sample, 0.0f);
  }
}

TEST(SpeakerTone, BlocksOfAnySizeGiveTheSameSamplesAcrossPitchChanges) {
  // Phase, fade and tick carry over from block to block: a whole run of entries rendered in one
  // block, in single samples and in odd-sized blocks is bit for bit the same sound.
  auto renderTune = [](std::size_t blockFrames) {
    TunePlayer player;
    for (const NoteEntry& entry : test_support::entriesOf("t255l16cdegp16o5c")) {
      EXPECT_TRUE(tryQueueEntry(player, entry));
    }
    startTick(player);
    SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
    return render(renderer, player, 48'000, blockFrames);
  };
  const std::vector<float> whole = renderTune(48'000);
  EXPECT_EQ(renderTune(1), whole);
  EXPECT_EQ(renderTune(257), whole);
  EXPECT_EQ(renderTune(4096), whole);
}

TEST(SpeakerTone, PitchChangeWhileSoundingKeepsThePhase) {
  TunePlayer player = steadyTone(kC5Divisor);
  SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
  render(renderer, player, 1000, 1000);
  const double phase = renderer.phaseCycles;
  player.soundingDivisor = 2 * kC5Divisor;
  render(renderer, player, 1, 1);
  const double newStep = static_cast<double>(kTimerClockHz) / (2.0 * kC5Divisor * 48'000);
  EXPECT_EQ(renderer.divisor, 2 * kC5Divisor);
  EXPECT_DOUBLE_EQ(renderer.phaseCycles, std::fmod(phase + newStep, 1.0));
}

TEST(SpeakerTone, MuteFadesOutWhateverThePlayerDoesAndReportsSilentBlocks) {
  TunePlayer player = steadyTone(kC5Divisor);
  SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
  render(renderer, player, 500, 500);
  std::vector<float> samples(256);
  RenderedBlock block = renderAndTick(renderer, player, samples.data(), samples.size(), true);
  EXPECT_FALSE(block.silent) << "the fade-out itself sounds";
  EXPECT_NE(samples[0], 0.0f);
  EXPECT_EQ(samples[24], 0.0f);
  block = renderAndTick(renderer, player, samples.data(), samples.size(), true);
  EXPECT_TRUE(block.silent);
  EXPECT_TRUE(player.speakerOn) << "muting leaves the player alone";
}

TEST(SpeakerTone, BandLimitedSquareIsTheSumOfItsOddHarmonics) {
  for (const double phase : {0.0, 0.1, 0.25, 0.37, 0.5, 0.9}) {
    for (const int harmonics : {1, 2, 10, 100}) {
      double sum = 0.0;
      for (int i = 0; i < harmonics; ++i) {
        const int k = (2 * i) + 1;
        sum += std::sin(k * 2.0 * std::numbers::pi * phase) / k;
      }
      EXPECT_NEAR(bandLimitedSquare(phase, harmonics), (4.0 / std::numbers::pi) * sum, 1e-12)
          << phase << ", " << harmonics;
    }
  }
}

// The table lookup reads four steps around the phase: a renderer without its table, or with a
// table shorter than its steps say, is refused before anything is read out of bounds.
TEST(SpeakerTone, TableLookupRefusesARendererWhoseTableDoesNotHoldItsSteps) {
  if (!test_support::kAssertsChecked) {
    GTEST_SKIP() << "built without VARNTESS_ASSERTS";
  }
  EXPECT_THROW(tableSquare(SpeakerRenderer{}, 0.5), test_support::AssertionFailure);
  TunePlayer player;
  player.soundingDivisor = kC5Divisor;
  SpeakerRenderer renderer = startSpeakerRenderer(48000, player);
  EXPECT_NO_THROW(tableSquare(renderer, std::nextafter(1.0, 0.0)));
  renderer.waveTable.resize(renderer.waveTableSteps + 2);
  EXPECT_THROW(tableSquare(renderer, std::nextafter(1.0, 0.0)), test_support::AssertionFailure);
}

TEST(SpeakerTone, RenderedToneFollowsTheSeriesAtEveryPitch) {
  // The tone is read from a table of one period; at full level every sample must still be the
  // series at the sample's phase, for few harmonics and for the most a pitch can have, and after
  // a change of pitch has filled the table again.
  for (const std::uint16_t divisor :
       {std::uint16_t{kC5Divisor}, std::uint16_t{4560}, std::uint16_t{9121}, std::uint16_t{36'157},
        std::uint16_t{65'535}}) {
    TunePlayer player = steadyTone(kC5Divisor);
    SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
    render(renderer, player, 100, 100);
    player.soundingDivisor = divisor;
    render(renderer, player, 1, 1);
    ASSERT_EQ(renderer.divisor, divisor);
    ASSERT_EQ(renderer.gain, 1.0);
    double worst = 0.0;
    for (int i = 0; i < 5000; ++i) {
      const double phase = renderer.phaseCycles;
      const float sample = render(renderer, player, 1, 1)[0];
      const double series = kToneAmplitude * bandLimitedSquare(phase, renderer.oddHarmonics);
      worst = std::max(worst, std::abs(static_cast<double>(sample) - series));
    }
    // Below -90 dB of the tone's amplitude; float samples alone keep 3e-8.
    EXPECT_LT(worst / kToneAmplitude, 3e-5)
        << worst << " at " << divisor << ", " << renderer.oddHarmonics;
  }
  EXPECT_EQ(oddHarmonicsFor(65'535, 48'000), 549) << "the lowest pitch, 18.2 Hz, has the most";
}

TEST(SpeakerTick, GoingIdleAndReleasingAForegroundCallCountAsChanges) {
  TunePlayer player;
  ASSERT_TRUE(tryQueueEntry(player, gap(1)));
  startTick(player);
  SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
  std::vector<float> samples(83);
  EXPECT_TRUE(renderAndTick(renderer, player, samples.data(), 83, false).playerChanged);
  EXPECT_TRUE(player.tickRunning);
  EXPECT_TRUE(renderAndTick(renderer, player, samples.data(), 83, false).playerChanged)
      << "the tick went idle";
  EXPECT_FALSE(player.tickRunning);
  EXPECT_FALSE(renderAndTick(renderer, player, samples.data(), 83, false).playerChanged);
}

// A clock that renders, in one block, up to the tick that ticksUntilPossibleChange names sees
// every change of the player at the end of one of its blocks, on the same sample as a clock that
// renders one sample at a time: a wait on the player is released neither late nor early.
TEST(SpeakerTick, BlocksUpToThePossibleChangeEndOnEveryChange) {
  const auto queued = [] {
    TunePlayer player;
    for (const NoteEntry& entry : test_support::entriesOf("mfl16cdp16l8eo5c.")) {
      EXPECT_TRUE(tryQueueEntry(player, entry));
    }
    EXPECT_TRUE(tryQueueEntry(player, tone(1, kC5Divisor)));
    EXPECT_TRUE(tryQueueEntry(player, tone(2, kC5Divisor)));
    startTick(player);
    armForegroundWait(player);
    return player;
  };
  std::vector<std::uint64_t> changesOneByOne;
  {
    TunePlayer player = queued();
    SpeakerRenderer renderer = startSpeakerRenderer(44'100, player);
    float sample = 0.0f;
    while (player.tickRunning) {
      if (renderAndTick(renderer, player, &sample, 1, true).playerChanged) {
        changesOneByOne.push_back(renderer.framesRendered);
      }
    }
  }
  std::vector<std::uint64_t> changesInBlocks;
  {
    TunePlayer player = queued();
    SpeakerRenderer renderer = startSpeakerRenderer(44'100, player);
    while (player.tickRunning) {
      const std::uint32_t ticks = ticksUntilPossibleChange(player);
      ASSERT_GE(ticks, 1u);
      const std::uint64_t frames = framesUntilTick(renderer, ticks);
      std::vector<float> block(frames);
      if (renderAndTick(renderer, player, block.data(), block.size(), true).playerChanged) {
        changesInBlocks.push_back(renderer.framesRendered);
      }
    }
    EXPECT_EQ(ticksUntilPossibleChange(player), 0u) << "idle: nothing to wait for";
  }
  EXPECT_GT(changesOneByOne.size(), 10u);
  EXPECT_EQ(changesInBlocks, changesOneByOne);
}

TEST(SpeakerTick, FramesUntilTheNthTickAddUpTickByTick) {
  TunePlayer player;
  SpeakerRenderer renderer = startSpeakerRenderer(44'100, player);
  std::vector<float> samples(100);
  renderAndTick(renderer, player, samples.data(), 37, false);  // somewhere inside a tick
  SpeakerRenderer stepped = renderer;
  std::uint64_t framesOneByOne = 0;
  for (std::uint32_t n = 1; n <= 600; ++n) {
    const std::size_t frames = framesUntilNextTick(stepped);
    std::vector<float> block(frames);
    renderAndTick(stepped, player, block.data(), frames, false);
    framesOneByOne += frames;
    ASSERT_EQ(framesUntilTick(renderer, n), framesOneByOne) << "tick " << n;
  }
}

// The ticks are counted from the next one: a count of 0 is refused, where its frames would wrap
// round to a distance far in the future.
TEST(SpeakerTick, FramesUntilTheNthTickRefusesTheZerothTick) {
  if (!test_support::kAssertsChecked) {
    GTEST_SKIP() << "built without VARNTESS_ASSERTS";
  }
  TunePlayer player;
  SpeakerRenderer renderer = startSpeakerRenderer(48'000, player);
  std::vector<float> samples(37);
  renderAndTick(renderer, player, samples.data(), samples.size(), false);
  EXPECT_THROW(framesUntilTick(renderer, 0), test_support::AssertionFailure);
}

}  // namespace
}  // namespace varntess
