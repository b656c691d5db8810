#include "services/speaker_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace varntess {

namespace {

// 1/k for the odd harmonics k = 1, 3, 5, ...
const std::array<double, kMostOddHarmonics> kOddReciprocals = [] {
  std::array<double, kMostOddHarmonics> reciprocals{};
  for (std::size_t i = 0; i < reciprocals.size(); ++i) {
    reciprocals[i] = 1.0 / static_cast<double>((2 * i) + 1);
  }
  return reciprocals;
}();

std::int64_t tickPeriodUnits(const SpeakerRenderer& renderer) {
  return static_cast<std::int64_t>(kTickPeriodCycles) * renderer.sampleRateHz;
}

void renderFrom(SpeakerRenderer& renderer, std::uint16_t divisor) {
  renderer.divisor = divisor;
  renderer.oddHarmonics = renderer.requestedHarmonics;
  renderer.phaseStepCycles =
      static_cast<double>(kTimerClockHz) / (static_cast<double>(divisor) * renderer.sampleRateHz);
}

}  // namespace

// The Fourier series of a square wave cut off below the highest harmonic, 4/pi * sum of
// sin(k * theta) / k over odd k. The sines of the odd multiples come from the recurrence
// sin((k + 2) theta) = 2 cos(2 theta) sin(k theta) - sin((k - 2) theta), so a sample costs two
// library calls and one multiply-add per harmonic.
double bandLimitedSquare(double phaseCycles, int oddHarmonicCount) {
  const double theta = 2.0 * std::numbers::pi * phaseCycles;
  const double first = std::sin(theta);
  const double twiceCos2Theta = 2.0 * std::cos(2.0 * theta);
  double before = -first;  // sin(-theta)
  double current = first;
  double sum = first;
  for (int i = 1; i < oddHarmonicCount; ++i) {
    const double next = (twiceCos2Theta * current) - before;
    sum += next * kOddReciprocals[static_cast<std::size_t>(i)];
    before = current;
    current = next;
  }
  return (4.0 / std::numbers::pi) * sum;
}

int oddHarmonicsFor(std::uint16_t divisor, int sampleRateHz) {
  const double highestHz = std::min(kHighestHarmonicHz, kHighestHarmonicShareOfRate * sampleRateHz);
  const double frequencyHz = static_cast<double>(kTimerClockHz) / divisor;
  const int highestMultiple = static_cast<int>(highestHz / frequencyHz);
  return std::min((highestMultiple + 1) / 2, kMostOddHarmonics);
}

SpeakerRenderer startSpeakerRenderer(int sampleRateHz, const TunePlayer& player) {
  SpeakerRenderer renderer;
  renderer.sampleRateHz = sampleRateHz;
  renderer.fadeStep = 1.0 / std::max(1.0, kFadeSeconds * sampleRateHz);
  renderer.requestedDivisor = player.soundingDivisor;
  renderer.requestedHarmonics = oddHarmonicsFor(player.soundingDivisor, sampleRateHz);
  renderFrom(renderer, player.soundingDivisor);
  return renderer;
}

std::size_t framesUntilNextTick(const SpeakerRenderer& renderer) {
  return static_cast<std::size_t>(framesUntilTick(renderer, 1));
}

std::uint64_t framesUntilTick(const SpeakerRenderer& renderer, std::uint32_t tickCount) {
  const std::int64_t missing =
      (tickPeriodUnits(renderer) * static_cast<std::int64_t>(tickCount)) - renderer.tickAccumulator;
  return static_cast<std::uint64_t>((missing + kTimerClockHz - 1) / kTimerClockHz);
}

RenderedBlock renderAndTick(SpeakerRenderer& renderer, TunePlayer& player, float* out,
                            std::size_t frames, bool muted) {
  const std::size_t queuedBefore = player.noteQueue.bytesInUse;
  const bool releasedBefore = player.foregroundReleased;
  const bool runningBefore = player.tickRunning;
  const std::int64_t period = tickPeriodUnits(renderer);
  RenderedBlock block;
  for (std::size_t i = 0; i < frames; ++i) {
    renderer.tickAccumulator += kTimerClockHz;
    if (renderer.tickAccumulator >= period) {
      renderer.tickAccumulator -= period;
      ++renderer.ticksCounted;
      playerTick(player);
    }
    if (player.soundingDivisor != renderer.requestedDivisor) {
      renderer.requestedDivisor = player.soundingDivisor;
      renderer.requestedHarmonics =
          oddHarmonicsFor(renderer.requestedDivisor, renderer.sampleRateHz);
    }
    const bool audible = player.speakerOn && !muted && renderer.requestedHarmonics > 0;
    if (audible) {
      if (renderer.divisor != renderer.requestedDivisor) {
        if (renderer.gain == 0.0) {
          renderer.phaseCycles = 0.0;
        }
        renderFrom(renderer, renderer.requestedDivisor);
      }
      renderer.gain = std::min(1.0, renderer.gain + renderer.fadeStep);
    } else {
      // Fade out on the pitch that was sounding; take up the new one once silent.
      renderer.gain = std::max(0.0, renderer.gain - renderer.fadeStep);
      if (renderer.gain == 0.0 && renderer.divisor != renderer.requestedDivisor) {
        renderFrom(renderer, renderer.requestedDivisor);
      }
    }
    float sample = 0.0f;
    if (renderer.gain > 0.0) {
      block.silent = false;
      sample = static_cast<float>(renderer.gain * kToneAmplitude *
                                  bandLimitedSquare(renderer.phaseCycles, renderer.oddHarmonics));
    }
    out[i] = sample;
    renderer.phaseCycles += renderer.phaseStepCycles;
    if (renderer.phaseCycles >= 1.0) {
      renderer.phaseCycles -= 1.0;
    }
  }
  renderer.framesRendered += frames;
  block.playerChanged = player.noteQueue.bytesInUse != queuedBefore ||
                        player.foregroundReleased != releasedBefore ||
                        player.tickRunning != runningBefore;
  return block;
}

}  // namespace varntess
