#include "platform/native/silent_clock_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "services/speaker_renderer.h"
#include "services/tune_player.h"

namespace varntess {
namespace {

using platform::framesDueBy;
using platform::SoundClock;
using platform::timeOfFrame;
using platform::timeOfTick;

__extension__ typedef unsigned __int128 Wide;

// The time of frame k, k / rate seconds rounded up to a nanosecond, in 128-bit arithmetic.
std::uint64_t exactNanoseconds(std::uint64_t frame, int rateHz) {
  const auto rate = static_cast<Wide>(rateHz);
  return static_cast<std::uint64_t>(((Wide{frame} * 1'000'000'000u) + rate - 1) / rate);
}

std::uint64_t nanosecondsAfter(SoundClock::time_point origin, SoundClock::time_point time) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(time - origin).count());
}

// Frames to look at: the first few, a strided sweep over a minute, those about whole seconds,
// some at random up to a year, and ones whose frame * 10^9 would overflow 64 bits.
std::vector<std::uint64_t> framesToCheck(int rateHz) {
  const auto rate = static_cast<std::uint64_t>(rateHz);
  std::vector<std::uint64_t> frames;
  for (std::uint64_t k = 0; k < 64; ++k) {
    frames.push_back(k);
  }
  for (std::uint64_t k = 0; k < 60 * rate; k += 997) {
    frames.push_back(k);
  }
  for (std::uint64_t seconds : {1u, 2u, 59u, 3600u}) {
    frames.push_back((seconds * rate) - 1);
    frames.push_back(seconds * rate);
    frames.push_back((seconds * rate) + 1);
  }
  std::mt19937_64 random(20'240'917);
  std::uniform_int_distribution<std::uint64_t> upToAYear(0, 365ull * 24 * 3600 * rate);
  for (int i = 0; i < 2000; ++i) {
    frames.push_back(upToAYear(random));
  }
  frames.push_back(std::uint64_t{20'000'000'000'000});  // frame * 10^9 is past 2^64
  return frames;
}

class SilentClockTime : public ::testing::TestWithParam<int> {
 protected:
  // Far from the clock's epoch, so that a time before the origin can be formed.
  const SoundClock::time_point origin_ = SoundClock::time_point{} + std::chrono::hours(1000);
};

TEST_P(SilentClockTime, FrameTimesAreExactToTheNanosecond) {
  const int rateHz = GetParam();
  EXPECT_EQ(timeOfFrame(origin_, 0, rateHz), origin_);
  EXPECT_EQ(timeOfFrame(origin_, static_cast<std::uint64_t>(rateHz), rateHz),
            origin_ + std::chrono::seconds(1));
  for (std::uint64_t frame : framesToCheck(rateHz)) {
    ASSERT_EQ(nanosecondsAfter(origin_, timeOfFrame(origin_, frame, rateHz)),
              exactNanoseconds(frame, rateHz))
        << "frame " << frame;
  }
}

// A frame is due from its own time on, and not a nanosecond before.
TEST_P(SilentClockTime, AFrameFallsDueExactlyAtItsTime) {
  const int rateHz = GetParam();
  EXPECT_EQ(framesDueBy(origin_, origin_ - std::chrono::nanoseconds(1), rateHz), 0u);
  EXPECT_EQ(framesDueBy(origin_, origin_ - std::chrono::hours(1), rateHz), 0u);
  EXPECT_EQ(framesDueBy(origin_, origin_, rateHz), 1u);
  for (std::uint64_t frame : framesToCheck(rateHz)) {
    const SoundClock::time_point at = timeOfFrame(origin_, frame, rateHz);
    ASSERT_EQ(framesDueBy(origin_, at, rateHz), frame + 1) << "frame " << frame;
    if (frame > 0) {
      ASSERT_EQ(framesDueBy(origin_, at - std::chrono::nanoseconds(1), rateHz), frame)
          << "frame " << frame;
    }
  }
}

// The clock wakes for a tick at the time of the very frame on which the renderer runs it.
TEST_P(SilentClockTime, ATickFallsDueAtTheTimeOfTheFrameThatRunsIt) {
  const int rateHz = GetParam();
  TunePlayer player{};
  SpeakerRenderer renderer = startSpeakerRenderer(rateHz, player);
  float sample = 0.0f;
  for (int round = 0; round < 40; ++round) {
    // Some frames in, then the next few ticks, one frame at a time.
    for (int i = 0; i < round * 37; ++i) {
      renderAndTick(renderer, player, &sample, 1, false);
    }
    for (std::uint32_t tickCount = 1; tickCount <= 3; ++tickCount) {
      SpeakerRenderer ahead = renderer;
      const SoundClock::time_point due = timeOfTick(origin_, renderer, tickCount);
      const std::uint64_t ticksBefore = ahead.ticksCounted;
      while (ahead.ticksCounted < ticksBefore + tickCount) {
        renderAndTick(ahead, player, &sample, 1, false);
      }
      // The frame just rendered ran the tick: its time is the one the clock wakes at.
      ASSERT_EQ(due, timeOfFrame(origin_, ahead.framesRendered - 1, rateHz))
          << "round " << round << ", tick " << tickCount;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SilentClockTime, ::testing::Values(48'000, 44'100, 22'050, 8'000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Hz";
                         });

}  // namespace
}  // namespace varntess
