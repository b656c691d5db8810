// The built program under limits on its threads: none to spare, or a small stack limit. The
// sound output's threads and the sound libraries' own must neither end the run nor change it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "run_timing.h"
#include "services/speaker_renderer.h"
#include "support/fixed_run_text.h"

namespace varntess {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::readWholeFile;
using test_support::RunOptions;
using test_support::ScratchDirectory;

const std::string kTranscript = std::string(test_support::kTitleAndMatrixLines) +
                                std::string(test_support::kReportLines) +
                                std::string(test_support::kClosingScreenLines);

void expectWholeRun(const ProgramRun& run, const fs::path& cwd) {
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(readWholeFile(cwd / "E.TXT"), test_support::kResultFileBytes);
  EXPECT_EQ(run.errors, "");
}

// No thread can be started (the user is at its limit on processes): the run goes on silently,
// its silent clock kept by the run's own waits, to the same times. The sound goes to SDL's disk
// driver, which plays faster than real time: a device that played would show in the capture and
// in the run's length.
TEST(ThreadLimits, NoThreadToSpareGivesASilentRunOnTime) {
  ScratchDirectory cwd;
  ScratchDirectory binaryCopy;
  RunOptions options;
  options.workingDirectory = cwd.path;
  options.input = "";  // the end of input is the key: the run ends at the key wait
  // A limit of one process: the program itself. Root is not held to it, so the run drops to an
  // unprivileged user (with a copy of the program that user can run and a folder it may write).
  // The sanitizer build's leak check needs a thread of its own at the end, which the limit
  // refuses: it is left out of this run.
  options.environment = {test_support::sanitizerSettingsWithoutLeakCheck()};
  options.prefix = {"prlimit", "--nproc=1"};
  if (::geteuid() == 0) {
    ASSERT_EQ(::access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to drop root";
    fs::permissions(cwd.path, fs::perms::all);
    fs::permissions(binaryCopy.path, fs::perms(0755));
    fs::copy_file(VARNTESS_BINARY, binaryCopy.path / "varntess");
    options.prefix.insert(options.prefix.begin(),
                          {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    options.program = (binaryCopy.path / "varntess").string();
  }
  RunOptions versionOnly = options;
  versionOnly.arguments = {"--version"};  // starts no thread
  if (const ProgramRun version = test_support::runProgram(versionOnly); version.exitStatus != 0) {
    GTEST_SKIP() << "not even a run without threads starts under the limit (an emulator such as "
                    "qemu-user needs a thread of its own): status "
                 << version.exitStatus << ", signal " << version.signal;
  }
  const ProgramRun run = test_support::runProgram(options);
  expectWholeRun(run, cwd.path);
  EXPECT_EQ(run.soundingSamples, 0u) << "a device played: a thread could be started after all";
  test_support::expectEndedOnTimeQuietly(run);
}

// The samples of the run's last tone at 48 kHz: the key that ends the run cuts it, wherever the
// disk driver, faster than real time, has got to by then.
double lastToneSamples() {
  double ticks = 0;
  for (const NoteEntry& entry : test_support::runEntries()) {
    if (entry.kind == EntryKind::Tone) {
      ticks = entry.tickCount;
    }
  }
  return ticks * test_support::kTickSeconds * 48'000;
}

// A stack limit of 32 KiB, which the C library would take for every thread's stack: the device
// start runs deep in the sound libraries (ALSA's search for a device overran it), and SDL's disk
// driver renders the sound as without the limit, up to where the key cuts the last tone.
class SmallStackLimit : public ::testing::TestWithParam<std::string> {};

TEST_P(SmallStackLimit, RunsToTheEndWithItsSound) {
  const bool disk = GetParam() == "disk";
  ScratchDirectory unlimitedCwd;
  RunOptions options;
  options.input = "x";
  options.fastSound = disk;
  if (!disk) {
    options.environment = {"SDL_AUDIODRIVER=" + GetParam()};
  }
  ScratchDirectory cwd;
  options.workingDirectory = cwd.path;
  options.prefix = {"prlimit", "--stack=32768"};
  const ProgramRun run = test_support::runProgram(options);
  expectWholeRun(run, cwd.path);
  if (!disk) {
    return;  // ALSA plays on the machine's card, if it has one: nothing to capture
  }
  options.workingDirectory = unlimitedCwd.path;
  options.prefix.clear();
  const std::size_t unlimitedSamples = test_support::runProgram(options).soundingSamples;
  if (unlimitedSamples == 0) {
    GTEST_SKIP() << "no sound without the limit either to compare with: the device started later "
                    "than the run waits for it (as under emulation)";
  }
  // The last tone may be heard whole in one run and not at all in the other, and with it the
  // fades at its ends (each of which may take one more sample where the edge falls between two).
  const double fadeSamples = std::ceil(kFadeSeconds * 48'000) + 1;
  EXPECT_NEAR(static_cast<double>(run.soundingSamples), static_cast<double>(unlimitedSamples),
              lastToneSamples() + 2 * fadeSamples);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SmallStackLimit, ::testing::Values("disk", "alsa"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace varntess
