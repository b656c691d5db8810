// The opening tune through the real sound path, measured:
//  1. through SDL's disk driver without its delay (faster than real time): the length of the
//     rendered tune in ticks against the 4489 ticks of its entries, how far each tone's start lies
//     from where its entries put it, and the processor time of the whole process per second of
//     sound;
//  2. the core's renderer alone, over the same tune in device-sized blocks: the processor time
//     that rendering and ticking take per second of sound;
//  3. on the silent clock (the "dummy" driver counts as no device): the wall time from the call
//     to the player going idle, against 4490 ticks (4489 and the tick that finds the queue empty).
//
//   varntess_tune_bench [--disk-only]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "driver/main_sequence.h"
#include "platform/linux/linux_machine.h"
#include "platform/native/sound_output.h"
#include "services/speaker_renderer.h"
#include "services/tune_player.h"
#include "support/sound_support.h"

namespace {

using namespace varntess;
using Clock = std::chrono::steady_clock;

constexpr double kTickSeconds = static_cast<double>(kTickPeriodCycles) / kTimerClockHz;

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
}

int benchDisk() {
  const std::string path = "/tmp/varntess_tune_bench.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  platform::LinuxMachine machine;
  TunePlayer player{};
  resetPlayer(player, machine);
  platform::soundOutputOpen(player);
  if (!platform::soundOutputWaitUntilSettled()) {
    std::printf("disk driver: not available, skipped\n");
    return 1;
  }
  const double cpuBefore = processCpuSeconds();
  const auto wallBefore = Clock::now();
  playTune(player, kOpeningTune, machine);
  test_support::waitUntilIdle(player, std::chrono::seconds(120));
  const platform::SoundOutputStatus status = platform::soundOutputStatus();
  platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack);
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpuSeconds = processCpuSeconds() - cpuBefore;

  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  std::remove(path.c_str());

  // Tone starts: a sample after at least 16 exact zeros (or the first one).
  std::vector<std::size_t> starts;
  std::size_t lastSound = 0;
  std::size_t zeros = 16;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0.0f) {
      if (zeros >= 16) {
        starts.push_back(i);
      }
      zeros = 0;
      lastSound = i + 1;
    } else {
      ++zeros;
    }
  }
  const std::vector<NoteEntry> entries = test_support::entriesOf(kOpeningTune);
  std::vector<double> modelStarts;
  double modelTicks = 0;
  for (const NoteEntry& entry : entries) {
    if (entry.kind == EntryKind::Tone) {
      modelStarts.push_back(modelTicks);
    }
    modelTicks += entry.tickCount;
  }
  const int rate = status.sampleRateHz;
  const double samplesPerTick = kTickPeriodCycles * static_cast<double>(rate) / kTimerClockHz;
  const double finalGapTicks = entries.back().tickCount;
  const double soundingTicks = static_cast<double>(lastSound - starts.front()) / samplesPerTick;
  double worstStartTicks = 0.0;
  for (std::size_t k = 0; k < starts.size() && k < modelStarts.size(); ++k) {
    const double off =
        (static_cast<double>(starts[k] - starts.front()) / samplesPerTick) - modelStarts[k];
    worstStartTicks = std::max(worstStartTicks, std::abs(off));
  }
  const double soundSeconds = static_cast<double>(status.framesRendered) / rate;
  std::printf("disk driver, %d Hz, %zu tones found (model %zu)\n", rate, starts.size(),
              modelStarts.size());
  std::printf("  first tone start to last tone end: %.2f ticks (model %.0f, fade-out included)\n",
              soundingTicks, modelTicks - finalGapTicks);
  std::printf("  with the final silent gap of %.0f ticks: %.2f ticks (model %.0f)\n", finalGapTicks,
              soundingTicks + finalGapTicks, modelTicks);
  std::printf("  worst tone start against the model: %.3f ticks\n", worstStartTicks);
  std::printf("  rendered %.3f s of sound in %.3f s of wall time\n", soundSeconds, wallSeconds);
  std::printf("  whole process, SDL's disk writes included: %.3f ms of CPU per second of sound\n",
              1e3 * cpuSeconds / soundSeconds);
  unsetenv("SDL_DISKAUDIODELAY");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_AUDIODRIVER");
  return 0;
}

// The renderer and the tick by themselves, as a device's callback runs them, ten times over.
void benchRenderer() {
  constexpr int kRepeats = 10;
  constexpr std::size_t kBlockFrames = 1024;
  const std::vector<NoteEntry> entries = test_support::entriesOf(kOpeningTune);
  std::vector<float> block(kBlockFrames);
  std::uint64_t frames = 0;
  double cpuSeconds = 0.0;
  int rate = 48'000;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    TunePlayer player{};
    for (const NoteEntry& entry : entries) {
      tryQueueEntry(player, entry);
    }
    startTick(player);
    SpeakerRenderer renderer = startSpeakerRenderer(rate, player);
    const double cpuBefore = processCpuSeconds();
    while (player.tickRunning) {
      renderAndTick(renderer, player, block.data(), block.size(), false);
    }
    cpuSeconds += processCpuSeconds() - cpuBefore;
    frames += renderer.framesRendered;
  }
  const double soundSeconds = static_cast<double>(frames) / rate;
  std::printf("renderer alone, %d Hz, blocks of %zu: %.3f ms of CPU per second of sound (%.4f%%)\n",
              rate, kBlockFrames, 1e3 * cpuSeconds / soundSeconds,
              100.0 * cpuSeconds / soundSeconds);
}

void benchSilentClock() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  platform::LinuxMachine machine;
  TunePlayer player{};
  resetPlayer(player, machine);
  platform::soundOutputOpen(player);
  platform::soundOutputWaitUntilSettled();
  const double cpuBefore = processCpuSeconds();
  const auto wallBefore = Clock::now();
  playTune(player, kOpeningTune, machine);
  test_support::waitUntilIdle(player, std::chrono::seconds(120));
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - wallBefore).count();
  const double cpuSeconds = processCpuSeconds() - cpuBefore;
  platform::soundOutputClose(platform::SoundDeviceEnd::GiveBack);
  const double modelSeconds = 4490 * kTickSeconds;
  std::printf(
      "silent clock: call to idle %.4f s (model %.4f s = 4490 ticks, %+.3f%%, %+.2f ticks)\n",
      wallSeconds, modelSeconds, 100.0 * (wallSeconds - modelSeconds) / modelSeconds,
      (wallSeconds - modelSeconds) / kTickSeconds);
  std::printf("  CPU of the whole process: %.3f ms per second\n", 1e3 * cpuSeconds / wallSeconds);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace

int main(int argc, char** argv) {
  const bool diskOnly = argc > 1 && std::strcmp(argv[1], "--disk-only") == 0;
  const int status = benchDisk();
  benchRenderer();
  if (!diskOnly) {
    benchSilentClock();
  }
  return status;
}
