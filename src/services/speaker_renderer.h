#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/tune_player.h"

// The PC speaker as a sound card hears it. The tone generator divides the 1,193,180 Hz timer clock
// by the divisor the player loads, and the speaker follows it as a square wave; here that wave is
// rendered band-limited (no harmonic near or above half the sample rate, so nothing folds back),
// with a short fade whenever the speaker switches on or off so that it never clicks. The same
// samples count out the player's tick: 2048 timer cycles per tick, kept as an exact integer
// accumulator of timer cycles times the sample rate, so that over any number of blocks the tick
// falls on exactly the sample where the timer would have fired it.
namespace varntess {

inline constexpr double kToneAmplitude = 0.3;
// The speaker is faded in and out over this time, well under a tick.
inline constexpr double kFadeSeconds = 0.0005;
// Harmonics above this are left out: inaudible, and far enough below half the sample rate that
// nothing folds back.
inline constexpr double kHighestHarmonicHz = 20'000.0;
inline constexpr double kHighestHarmonicShareOfRate = 0.45;
inline constexpr int kMostOddHarmonics = 600;
// One period of the tone is kept as a table, filled from the series whenever the count of
// harmonics changes and read between its steps by cubic interpolation, so that a sample costs a
// few operations instead of two sines and one step per harmonic. The table has at least this many
// steps per cycle of the highest harmonic (a power of two, 1024 steps at the least): the
// interpolation then stays some 100 dB below the tone.
inline constexpr int kWaveTableStepsPerCycle = 16;
inline constexpr std::size_t kFewestWaveTableSteps = 1024;
inline constexpr std::size_t kMostWaveTableSteps = 65'536;

// What the renderer keeps from one sample to the next.
struct SpeakerRenderer {
  int sampleRateHz = 48'000;
  // Timer cycles times the sample rate: each sample adds 1,193,180, and a tick falls due whenever
  // 2048 * rate has been reached.
  std::int64_t tickAccumulator = 0;
  std::uint16_t requestedDivisor = kSilentDivisor;
  int requestedHarmonics = 0;
  std::uint16_t divisor = kSilentDivisor;  // what is being rendered
  int oddHarmonics = 0;
  // One period of the rendered pitch, in waveTableSteps steps: waveTable[i + 1] holds the wave at
  // phase i / waveTableSteps, with one step before the period and two after it for the
  // interpolation. waveTableHarmonics tells which count of harmonics it holds.
  std::vector<double> waveTable;
  std::size_t waveTableSteps = 0;
  int waveTableHarmonics = 0;
  double phaseCycles = 0.0;
  double phaseStepCycles = 0.0;
  double gain = 0.0;
  double fadeStep = 1.0;
  std::uint64_t framesRendered = 0;
  std::uint64_t ticksCounted = 0;
};

// A renderer at `sampleRateHz`, silent, on the pitch the player's tone generator holds.
SpeakerRenderer startSpeakerRenderer(int sampleRateHz, const TunePlayer& player);

// Sizes the wave table's storage for any pitch: a renderer's one allocation, which throws
// std::bad_alloc where memory is short.
void reserveWaveTable(SpeakerRenderer& renderer);
// Starts `renderer` anew as startSpeakerRenderer does, keeping its wave table's storage: after
// reserveWaveTable, it allocates nothing.
void restartSpeakerRenderer(SpeakerRenderer& renderer, int sampleRateHz, const TunePlayer& player);

// How one rendered block went.
struct RenderedBlock {
  bool silent = true;  // every sample was exactly zero
  // The tick took an entry out of the queue, let a foreground call go or went idle: the changes
  // that waits on the player wait for.
  bool playerChanged = false;
};

// Renders `frames` mono samples into `out` and runs every tick that falls due among them, a tick
// before the sample it falls on. A change of pitch keeps the phase; switching on or off fades;
// the silent divisor (and any tone with no harmonic below the limit) is rendered as silence.
// `muted` fades the speaker out whatever the player does.
RenderedBlock renderAndTick(SpeakerRenderer& renderer, TunePlayer& player, float* out,
                            std::size_t frames, bool muted);

// Samples until the next tick falls due, counting the sample it falls on.
std::size_t framesUntilNextTick(const SpeakerRenderer& renderer);
// The same for the `tickCount`-th tick from now (1 is the next one).
std::uint64_t framesUntilTick(const SpeakerRenderer& renderer, std::uint32_t tickCount);

// Odd harmonics of the divisor's square wave that lie below the limit at this sample rate.
int oddHarmonicsFor(std::uint16_t divisor, int sampleRateHz);

// The square wave of unit amplitude at `phaseCycles` (0 to 1), from its first `oddHarmonicCount`
// odd harmonics.
double bandLimitedSquare(double phaseCycles, int oddHarmonicCount);

// Steps of the table for a tone of `oddHarmonicCount` odd harmonics.
std::size_t waveTableStepsFor(int oddHarmonicCount);

// The wave as the renderer plays it: its table, for the harmonics it renders now, at `phaseCycles`.
double tableSquare(const SpeakerRenderer& renderer, double phaseCycles);

}  // namespace varntess
