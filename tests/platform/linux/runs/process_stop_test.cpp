// The built program stopped (SIGSTOP) and continued during its tunes, as a shell's job control or a
// debugger does: the sound goes on where it was, and the run's timeline pauses with the process.
// The run is pinned to one core, where the sound output's threads all come back at once after the
// continue and the order they run in is the scheduler's.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "run_timing.h"
#include "services/speaker_renderer.h"
#include "services/tune_player.h"
#include "support/music_entries.h"
#include "support/sound_analysis.h"

namespace varntess {
namespace {

namespace fs = std::filesystem;
using test_support::kTickSeconds;
using test_support::ProgramRun;
using test_support::RunOptions;
using test_support::ScratchDirectory;

constexpr int kRateHz = 48'000;
// Four stops of a second each, with 0.7 s of running between them: each longer than the silence
// after which a device counts as hung, all inside the tunes (14 s from the first tone).
constexpr int kStops = 4;
constexpr auto kStopLength = std::chrono::seconds(1);
constexpr auto kRunBetweenStops = std::chrono::milliseconds(700);

// The first processor this process may run on, for taskset.
std::string firstAllowedCpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        return std::to_string(cpu);
      }
    }
  }
  return "0";
}

// The samples of the run's last tone, with its fades in and out: the key that ends the run cuts
// it anywhere, and a run faster than real time may have rendered all of it by then.
double lastToneSamples() {
  double ticks = 0;
  for (const NoteEntry& entry : test_support::runEntries()) {
    if (entry.kind == EntryKind::Tone) {
      ticks = entry.tickCount;
    }
  }
  return (ticks * kTickSeconds * kRateHz) + (2 * kFadeSeconds * kRateHz);
}

std::size_t soundingSamples(const std::vector<float>& samples) {
  std::size_t sounding = 0;
  for (const float sample : samples) {
    sounding += (sample > 1e-4f || sample < -1e-4f) ? 1 : 0;
  }
  return sounding;
}

// Whether the device has written a tenth of a second of the tunes (within 20 s).
bool soundBegan(const fs::path& soundFile) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < giveUp) {
    std::error_code absent;
    const std::uintmax_t bytes = fs::file_size(soundFile, absent);
    if (!absent && bytes >= kRateHz / 10 * sizeof(float)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Starts the run, waits until its tunes have begun, stops and continues it kStops times, and
// waits for its end (the end of input is the key). None when the device never wrote.
std::optional<ProgramRun> runWithStops(const RunOptions& options, const fs::path& soundFile) {
  const test_support::StartedProgram started = test_support::startProgram(options);
  if (soundFile.empty()) {
    // The silent clock: the tunes begin with the run, and last 14 s.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else if (!soundBegan(soundFile)) {
    test_support::finishProgram(started);
    return std::nullopt;
  }
  for (int stop = 0; stop < kStops; ++stop) {
    ::kill(started.pid, SIGSTOP);
    std::this_thread::sleep_for(kStopLength);
    ::kill(started.pid, SIGCONT);
    std::this_thread::sleep_for(kRunBetweenStops);
  }
  return test_support::finishProgram(started);
}

class StoppedDuringTheTunes : public ::testing::TestWithParam<std::string> {};

TEST_P(StoppedDuringTheTunes, SoundGoesOnAndTheKeyWaitComesLaterByTheStops) {
  const bool disk = GetParam() == "disk";
  ScratchDirectory cwd;
  ScratchDirectory soundFolder;
  const fs::path soundFile = disk ? soundFolder.path / "sound.raw" : fs::path();
  RunOptions options;
  options.workingDirectory = cwd.path;
  options.fastSound = false;
  options.prefix = {"taskset", "-c", firstAllowedCpu()};
  options.environment = {"SDL_AUDIODRIVER=" + GetParam()};
  if (disk) {
    // At the pace of a block a block (21 ms), as a sound card would take them.
    options.environment.push_back("SDL_DISKAUDIOFILE=" + soundFile.string());
    options.environment.push_back("SDL_DISKAUDIODELAY=21");
  }
  const std::optional<ProgramRun> stopped = runWithStops(options, soundFile);
  if (!stopped) {
    GTEST_SKIP() << "the disk device never played: it started later than the run waits for it "
                    "(as under emulation)";
  }
  const ProgramRun& run = *stopped;
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");

  // Each stop lasted kStopLength at least, and the key wait comes that much later than the tick
  // model's time: a run only takes longer on a loaded machine. (The disk driver's 21 ms for a
  // block of 21.3 ms plays the tunes 1.6 % fast.)
  const double modelSeconds = test_support::keyWaitTicks(test_support::runEntries()) * kTickSeconds;
  const double stoppedSeconds = kStops * std::chrono::duration<double>(kStopLength).count();
  EXPECT_GE(run.seconds, (0.97 * modelSeconds) + stoppedSeconds);
  if (!disk) {
    return;
  }
  // The device played the whole of the tunes up to the key wait, and no stopped time was skipped:
  // the tick counts the device's samples, and the device's file holds them.
  const std::vector<float> samples = test_support::readSamples(soundFile.string());
  EXPECT_GE(static_cast<double>(samples.size()), modelSeconds * kRateHz);
  // And they are the run's sound, as a run with no stop renders it.
  RunOptions unstopped;
  unstopped.workingDirectory = cwd.path;
  const ProgramRun reference = test_support::runProgram(unstopped);
  ASSERT_GT(reference.soundingSamples, 0u);
  EXPECT_NEAR(static_cast<double>(soundingSamples(samples)),
              static_cast<double>(reference.soundingSamples), lastToneSamples());
}

INSTANTIATE_TEST_SUITE_P(Drivers, StoppedDuringTheTunes, ::testing::Values("disk", "dummy"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace varntess
