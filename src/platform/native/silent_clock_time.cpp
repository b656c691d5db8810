/*
 * Converts between frame numbers and clock times in integers, splitting off whole seconds so that
 * only a remainder is multiplied.
 */
#include "platform/native/silent_clock_time.h"

namespace varntess::platform {

namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000u;

}  // namespace

SoundClock::time_point timeOfFrame(SoundClock::time_point origin, std::uint64_t frame,
                                   int sampleRateHz) {
  const auto rate = static_cast<std::uint64_t>(sampleRateHz);
  const std::uint64_t wholeSeconds = frame / rate;
  const std::uint64_t restFrames = frame % rate;
  // Adding rate - 1 rounds up: at 48000 Hz, frame 1 comes at 20834 ns, not 20833.
  return origin + std::chrono::seconds(wholeSeconds) +
         std::chrono::nanoseconds(((restFrames * kNanosecondsPerSecond) + rate - 1) / rate);
}

std::uint64_t framesDueBy(SoundClock::time_point origin, SoundClock::time_point now,
                          int sampleRateHz) {
  if (now < origin) {
    return 0;
  }
  const auto rate = static_cast<std::uint64_t>(sampleRateHz);
  const auto elapsedNs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin).count());
  // The final 1 counts frame 0, due at the origin itself: at 48000 Hz, 20833 ns give 1 frame and
  // 20834 ns give 2.
  return ((elapsedNs / kNanosecondsPerSecond) * rate) +
         (((elapsedNs % kNanosecondsPerSecond) * rate) / kNanosecondsPerSecond) + 1;
}

SoundClock::time_point timeOfTick(SoundClock::time_point origin, const SpeakerRenderer& renderer,
                                  std::uint32_t tickCount) {
  // With 100 frames rendered and 1 until the tick, it falls on frame 100, the next one.
  const std::uint64_t tickFrame =
      renderer.framesRendered + framesUntilTick(renderer, tickCount) - 1;
  return timeOfFrame(origin, tickFrame, renderer.sampleRateHz);
}

}  // namespace varntess::platform
