#include "platform/native/sound_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/linux_machine.h"
#include "platform/native/sound_output_state.h"
#include "services/speaker_renderer.h"
#include "services/tune_player.h"
#include "support/assert_failure.h"
#include "support/sound_analysis.h"
#include "support/sound_support.h"

namespace varntess {
namespace {

using test_support::entriesOf;
using test_support::readSamples;
using test_support::soundingSpans;
using test_support::Span;
using test_support::strongestForeignLineDb;
using test_support::waitUntilIdle;
using test_support::zeroCrossingFrequencyHz;

using Clock = std::chrono::steady_clock;

// Plays through SDL's disk driver, which writes the rendered samples to a file; with no delay it
// renders faster than real time.
class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // One capture file per test process: ctest runs the tests of this fixture side by side.
    path_ = ::testing::TempDir() + "varntess_tune_capture_" + std::to_string(::getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    resetPlayer(player_, machine);
  }
  void TearDown() override {
    platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    std::remove(path_.c_str());
  }

  bool open() {
    platform::soundOutputOpen(player_);
    return platform::soundOutputWaitUntilSettled();
  }

  // Plays `music` from open to idle and gives back what was rendered.
  std::vector<float> capture(std::string_view music) {
    playTune(player_, music, machine);
    EXPECT_TRUE(waitUntilIdle(player_, std::chrono::seconds(30)));
    rateHz_ = platform::soundOutputStatus().sampleRateHz;
    platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack);
    return readSamples(path_);
  }

  double samplesPerTick() const {
    return kTickPeriodCycles * static_cast<double>(rateHz_) / kTimerClockHz;
  }

  std::string path_;
  platform::LinuxMachine machine;
  TunePlayer player_{};
  int rateHz_ = 0;
};

TEST_F(DiskAudio, TonesHaveTheirPitchAndLengthAndTheSilencesAreSilent) {
  if (!open()) {
    GTEST_SKIP() << "SDL's disk audio driver is not available here";
  }
  // A quarter, two eighths with a rest between them, and a note an octave lower.
  constexpr std::string_view kMusic = "mbo4c l8 e p8 g o3 a";
  const std::vector<float> samples = capture(kMusic);
  const std::vector<NoteEntry> entries = entriesOf(kMusic);
  const double tick = samplesPerTick();
  ASSERT_GT(tick, 0.0);

  const std::vector<Span> spans = soundingSpans(samples);
  std::vector<std::size_t> audible;  // indices of the entries that sound
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].divisor != kSilentDivisor) {
      audible.push_back(i);
    }
  }
  ASSERT_EQ(spans.size(), audible.size()) << "sound where a silence should be, or a tone missing";

  // Every entry's start, counted in ticks from the first tone's start.
  std::vector<double> startTicks(entries.size() + 1, 0.0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    startTicks[i + 1] = startTicks[i] + entries[i].tickCount;
  }
  const double origin = static_cast<double>(spans[0].begin);
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const NoteEntry& entry = entries[audible[k]];
    SCOPED_TRACE("tone " + std::to_string(k));
    const double beginTicks = (static_cast<double>(spans[k].begin) - origin) / tick;
    const double endTicks = (static_cast<double>(spans[k].end) - origin) / tick;
    EXPECT_NEAR(beginTicks, startTicks[audible[k]], 1.0);
    EXPECT_NEAR(endTicks - beginTicks, entry.tickCount, 1.0);
    EXPECT_NEAR(endTicks, startTicks[audible[k] + 1], 1.0);
    const double expectedHz = static_cast<double>(kTimerClockHz) / entry.divisor;
    const std::size_t fade = static_cast<std::size_t>(tick);
    const double measuredHz =
        zeroCrossingFrequencyHz(samples, Span{spans[k].begin + fade, spans[k].end - fade}, rateHz_);
    EXPECT_NEAR(measuredHz, expectedHz, 0.005 * expectedHz);
  }
  // And nothing at all after the last tone.
  EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(spans.back().end),
                          samples.end(), [](float s) { return s == 0.0f; }));
}

TEST_F(DiskAudio, DeliversExactlyTheSamplesOfTheSpeakerRenderer) {
  if (!open()) {
    GTEST_SKIP() << "SDL's disk audio driver is not available here";
  }
  constexpr std::string_view kMusic = "mbt200l16cego5cp8o3a";
  const std::vector<float> samples = capture(kMusic);
  const auto firstSound =
      std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0; });
  ASSERT_NE(firstSound, samples.end());
  // The tick that took the first tone fell on the sample before the first sound: a tone starts
  // at phase 0, on a sample of value 0.
  const auto tickFrame = static_cast<std::size_t>(firstSound - samples.begin()) - 1;

  // The same entries on the renderer alone, queued just before that tick, `leadFrames` after the
  // start of the capture: the device may have written blocks of silence while it was opened
  // paused, before the renderer's first sample.
  const auto rendered = [&](std::size_t leadFrames) {
    TunePlayer player{};
    SpeakerRenderer renderer = startSpeakerRenderer(rateHz_, player);
    std::vector<float> expected(samples.size());
    renderAndTick(renderer, player, expected.data() + leadFrames, tickFrame - leadFrames, false);
    for (const NoteEntry& entry : entriesOf(kMusic)) {
      EXPECT_TRUE(tryQueueEntry(player, entry));
    }
    startTick(player);
    renderAndTick(renderer, player, expected.data() + tickFrame, samples.size() - tickFrame, false);
    EXPECT_FALSE(player.tickRunning) << "the capture holds the whole tune";
    return expected;
  };
  // The renderer's ticks fall on fixed samples from its first one; the tone can only have started
  // on one of them, which leaves a few possible lead-ins to try.
  // Sample k of the renderer holds a tick when the timer cycles counted up to it, (k + 1) *
  // 1,193,180 per 2048 * rate, pass a whole tick more than up to the sample before.
  const auto holdsTick = [this](std::uint64_t k) {
    const std::uint64_t period =
        std::uint64_t{kTickPeriodCycles} * static_cast<std::uint64_t>(rateHz_);
    return ((k + 1) * kTimerClockHz) / period != (k * kTimerClockHz) / period;
  };
  std::size_t leadsTried = 0;
  for (std::size_t lead = 0; lead <= tickFrame; ++lead) {
    if (!holdsTick(tickFrame - lead)) {
      continue;
    }
    ++leadsTried;
    if (rendered(lead) == samples) {
      SUCCEED() << "the renderer's samples, " << lead << " frames into the capture";
      return;
    }
  }
  ADD_FAILURE() << "no lead-in of the " << leadsTried
                << " possible ones gives the renderer's samples: the device changed them";
}

TEST_F(DiskAudio, ToneOfC4HasNoAliasingWithin50Decibels) {
  if (!open()) {
    GTEST_SKIP() << "SDL's disk audio driver is not available here";
  }
  const std::vector<float> samples = capture("mbo4c");
  const std::vector<Span> spans = soundingSpans(samples);
  ASSERT_EQ(spans.size(), 1u);
  ASSERT_GE(spans[0].end - spans[0].begin, 16384u + 2048u);
  const double frequencyHz = static_cast<double>(kTimerClockHz) / 1139;
  const double foreignDb =
      strongestForeignLineDb(samples, spans[0].begin + 1024, frequencyHz, rateHz_);
  EXPECT_LT(foreignDb, -50.0);
}

TEST(AliasingMeasure, SeesTheFoldedHarmonicsOfANaiveSquare) {
  // The measure of the test above, given a square wave that switches between two levels at the
  // sample times: its harmonics above half the rate fold back well within 50 dB.
  constexpr int kRateHz = 48'000;
  const double frequencyHz = static_cast<double>(kTimerClockHz) / 1139;
  std::vector<float> samples(20'000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = std::fmod(static_cast<double>(i) * frequencyHz / kRateHz, 1.0);
    samples[i] = phase < 0.5 ? 0.3f : -0.3f;
  }
  EXPECT_GT(strongestForeignLineDb(samples, 1024, frequencyHz, kRateHz), -40.0);
}

TEST_F(DiskAudio, SilenceNowFadesOutAndCutsTheNote) {
  unsetenv("SDL_DISKAUDIODELAY");  // the driver's own pace, near real time
  if (!open()) {
    GTEST_SKIP() << "SDL's disk audio driver is not available here";
  }
  playTune(player_, "mbl1c", machine);  // 1050 ticks, about 1.8 s
  // About 0.1 s of the note rendered, then silenced, then 20 ms more rendered: the fade is out.
  auto waitForOutput = [](auto reached) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!reached(platform::soundOutputStatus()) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reached(platform::soundOutputStatus());
  };
  ASSERT_TRUE(waitForOutput([](const auto& status) { return status.ticksCounted >= 58; }));
  platform::soundOutputSilenceNow();
  const std::uint64_t framesAtSilence = platform::soundOutputStatus().framesRendered;
  rateHz_ = platform::soundOutputStatus().sampleRateHz;
  ASSERT_TRUE(waitForOutput([&](const auto& status) {
    return status.framesRendered >= framesAtSilence + static_cast<std::uint64_t>(rateHz_ / 50);
  }));
  platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack);
  const std::vector<float> samples = readSamples(path_);
  const std::vector<Span> spans = soundingSpans(samples);
  ASSERT_EQ(spans.size(), 1u);
  const std::size_t length = spans[0].end - spans[0].begin;
  EXPECT_LT(length, static_cast<std::size_t>(0.6 * rateHz_));
  // The last samples fade: no step from full level to zero.
  float peak = 0.0f;
  for (std::size_t i = spans[0].begin; i < spans[0].end; ++i) {
    peak = std::max(peak, std::abs(samples[i]));
  }
  float tail = 0.0f;
  for (std::size_t i = spans[0].end - 8; i < spans[0].end; ++i) {
    tail = std::max(tail, std::abs(samples[i]));
  }
  EXPECT_LT(tail, 0.5f * peak);
}

TEST_F(DiskAudio, StopPlayerClosesTheOutput) {
  if (!open()) {
    GTEST_SKIP() << "SDL's disk audio driver is not available here";
  }
  playTune(player_, "mbl1c", machine);
  stopPlayer(player_, machine);
  EXPECT_EQ(platform::soundOutputStatus().kind, platform::SoundOutputKind::Closed);
  EXPECT_FALSE(player_.speakerOn);
  platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack);  // a second close does nothing
}

// The player's lock knows which thread holds it. What runs the tick, or gives the lock up, refuses
// a caller that does not hold it (none does, or another thread does), where it would race the
// tick or let go of another thread's lock; what takes the lock refuses a caller that already
// holds it, where it would hang.
TEST(PlayerLock, EachCallKeepsToWhoHoldsTheLock) {
  if (!test_support::kAssertsChecked) {
    GTEST_SKIP() << "built without VARNTESS_ASSERTS";
  }
  using Call = std::pair<const char*, std::function<void()>>;
  platform::SoundOutputState& state = platform::soundOutputState();
  std::array<float, 16> block{};
  TunePlayer player;
  const std::vector<Call> needingTheLock = {
      {"catch-up", [] { platform::soundOutputCatchUpPlayer(); }},
      {"wait", [] { platform::soundOutputWaitForPlayerChange(); }},
      {"unlock", [] { platform::soundOutputUnlockPlayer(); }},
      {"block", [&] { platform::renderBlockLocked(state, block.data(), block.size(), true); }},
      {"renderer start", [&] { platform::startRendererLocked(state, 48'000); }},
  };
  const std::vector<Call> takingTheLock = {
      {"lock", [] { platform::soundOutputLockPlayer(); }},
      {"open", [&] { platform::soundOutputOpen(player); }},
      {"settle", [] { platform::soundOutputWaitUntilSettled(); }},
      {"close", [] { platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack); }},
      {"status", [] { platform::soundOutputStatus(); }},
  };

  for (const auto& [name, call] : needingTheLock) {
    EXPECT_THROW(call(), test_support::AssertionFailure) << name << ", the lock free";
  }
  std::latch holding(1);
  std::latch done(1);
  std::thread holder([&] {
    platform::soundOutputLockPlayer();
    holding.count_down();
    done.wait();
    platform::soundOutputUnlockPlayer();
  });
  holding.wait();
  for (const auto& [name, call] : needingTheLock) {
    EXPECT_THROW(call(), test_support::AssertionFailure) << name << ", held by another thread";
  }
  done.count_down();
  holder.join();

  platform::soundOutputLockPlayer();
  for (const auto& [name, call] : takingTheLock) {
    EXPECT_THROW(call(), test_support::AssertionFailure) << name << ", the lock held";
  }
  EXPECT_NO_THROW(platform::soundOutputCatchUpPlayer());
  EXPECT_NO_THROW(platform::soundOutputUnlockPlayer());
  EXPECT_EQ(platform::soundOutputStatus().kind, platform::SoundOutputKind::Closed);
}

}  // namespace
}  // namespace varntess
