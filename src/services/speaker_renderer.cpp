#include "services/speaker_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "services/assert.h"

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

// Fills the table with one period from the series. A square wave of odd harmonics is mirrored
// about a quarter period and changes sign over a half, f(1/2 - p) = f(p) and
// f(1/2 + p) = f(1 - p) = -f(p), so a quarter is computed and the rest copied; the steps before
// and after the period continue it.
void fillWaveTable(SpeakerRenderer& renderer, int oddHarmonicCount) {
  const std::size_t steps = waveTableStepsFor(oddHarmonicCount);
  double* wave = renderer.waveTable.data() + 1;  // wave[i]: phase i / steps
  const std::size_t half = steps / 2;
  for (std::size_t i = 0; i <= steps / 4; ++i) {
    const double value =
        bandLimitedSquare(static_cast<double>(i) / static_cast<double>(steps), oddHarmonicCount);
    wave[i] = value;
    wave[half - i] = value;
    wave[half + i] = -value;
    wave[steps - i] = -value;
  }
  wave[0] = 0.0;
  wave[steps] = 0.0;
  wave[-1] = wave[steps - 1];
  wave[steps + 1] = wave[1];
  renderer.waveTableSteps = steps;
  renderer.waveTableHarmonics = oddHarmonicCount;
}

void renderFrom(SpeakerRenderer& renderer, std::uint16_t divisor) {
  renderer.divisor = divisor;
  renderer.oddHarmonics = renderer.requestedHarmonics;
  if (renderer.oddHarmonics > 0 && renderer.oddHarmonics != renderer.waveTableHarmonics) {
    fillWaveTable(renderer, renderer.oddHarmonics);
  }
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

std::size_t waveTableStepsFor(int oddHarmonicCount) {
  const auto wanted = static_cast<std::size_t>(kWaveTableStepsPerCycle) *
                      static_cast<std::size_t>((2 * oddHarmonicCount) - 1);
  std::size_t steps = kFewestWaveTableSteps;
  while (steps < wanted && steps < kMostWaveTableSteps) {
    steps *= 2;
  }
  return steps;
}

// Four-point (cubic) Lagrange interpolation between the table's steps, as a polynomial in the
// fraction f of a step: through the values at f = -1, 0, 1 and 2.
double tableSquare(const SpeakerRenderer& renderer, double phaseCycles) {
  constexpr double kThird = 1.0 / 3.0;
  constexpr double kSixth = 1.0 / 6.0;
  VARNTESS_ASSERT(renderer.waveTableSteps > 0, "a started renderer has its table");
  const double position = phaseCycles * static_cast<double>(renderer.waveTableSteps);
  const auto step = std::min(static_cast<std::size_t>(position), renderer.waveTableSteps - 1);
  VARNTESS_ASSERT(step + 3 < renderer.waveTable.size(),
                  "the interpolation reads the four table steps from `step` on");
  const double f = position - static_cast<double>(step);
  const double* around = renderer.waveTable.data() + step;
  const double before = around[0];
  const double at = around[1];
  const double next = around[2];
  const double after = around[3];
  const double c1 = next - (kThird * before) - (0.5 * at) - (kSixth * after);
  const double c2 = (0.5 * (before + next)) - at;
  const double c3 = (kSixth * (after - before)) + (0.5 * (at - next));
  return (((((c3 * f) + c2) * f) + c1) * f) + at;
}

int oddHarmonicsFor(std::uint16_t divisor, int sampleRateHz) {
  const double highestHz = std::min(kHighestHarmonicHz, kHighestHarmonicShareOfRate * sampleRateHz);
  const double frequencyHz = static_cast<double>(kTimerClockHz) / divisor;
  const int highestMultiple = static_cast<int>(highestHz / frequencyHz);
  return std::min((highestMultiple + 1) / 2, kMostOddHarmonics);
}

SpeakerRenderer startSpeakerRenderer(int sampleRateHz, const TunePlayer& player) {
  SpeakerRenderer renderer;
  restartSpeakerRenderer(renderer, sampleRateHz, player);
  return renderer;
}

void reserveWaveTable(SpeakerRenderer& renderer) {
  renderer.waveTable.reserve(kMostWaveTableSteps + 3);
}

void restartSpeakerRenderer(SpeakerRenderer& renderer, int sampleRateHz, const TunePlayer& player) {
  std::vector<double> table = std::move(renderer.waveTable);
  renderer = SpeakerRenderer{};
  renderer.sampleRateHz = sampleRateHz;
  renderer.fadeStep = 1.0 / std::max(1.0, kFadeSeconds * sampleRateHz);
  // Sized here for any pitch, so that a change of pitch inside a device's callback allocates
  // nothing.
  table.assign(kMostWaveTableSteps + 3, 0.0);
  renderer.waveTable = std::move(table);
  renderer.requestedDivisor = player.soundingDivisor;
  renderer.requestedHarmonics = oddHarmonicsFor(player.soundingDivisor, sampleRateHz);
  renderFrom(renderer, player.soundingDivisor);
}

std::size_t framesUntilNextTick(const SpeakerRenderer& renderer) {
  return static_cast<std::size_t>(framesUntilTick(renderer, 1));
}

std::uint64_t framesUntilTick(const SpeakerRenderer& renderer, std::uint32_t tickCount) {
  // The 0th tick would be one already counted: its negative distance would wrap round to an
  // unsigned count of frames far in the future, and a clock would sleep for it.
  VARNTESS_ASSERT(tickCount >= 1, "the ticks are counted from the next one, 1");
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
                                  tableSquare(renderer, renderer.phaseCycles));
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
