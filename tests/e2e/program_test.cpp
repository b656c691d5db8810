// The built program, run as a user runs it: report to a file, the key from standard input.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "run_program.h"
#include "support/fixed_run_text.h"

namespace varntess {
namespace {

namespace fs = std::filesystem;
using varntess::test_support::ProgramRun;
using varntess::test_support::readWholeFile;
using varntess::test_support::RunOptions;
using varntess::test_support::ScratchDirectory;

const std::string kTitleAndMatrix(varntess::test_support::kTitleAndMatrixLines);
const std::string kResultFile(varntess::test_support::kResultFileBytes);
const std::string kTranscript = kTitleAndMatrix +
                                std::string(varntess::test_support::kReportLines) +
                                std::string(varntess::test_support::kClosingScreenLines);

RunOptions withKey(const fs::path& cwd, std::string input) {
  RunOptions options;
  options.workingDirectory = cwd;
  options.input = std::move(input);
  return options;
}

// Sound at the pace of real time on the silent clock, as on a machine without a sound device.
RunOptions withRealTimeSound(RunOptions options) {
  options.environment.push_back("SDL_AUDIODRIVER=none");
  options.fastSound = false;
  return options;
}

// The report of a failure of E.TXT: opening it is place 0001:0140, closing it (where its buffer
// is written out) 0001:0160.
std::string failureReport(std::string_view message, std::string_view place = "0001:0140") {
  return "\r\n" + std::string(message) + " in module VARNTESS at address " + std::string(place) +
         "\r\n";
}

TEST(ProgramRun, KeyOnStandardInputGivesTheWholeTranscriptAndTheResultFile) {
  ScratchDirectory cwd;
  const ProgramRun run = varntess::test_support::runProgram(withKey(cwd.path, "x"));
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), kResultFile);
  EXPECT_EQ(fs::file_size(cwd.path / "E.TXT"), 102u);
  EXPECT_EQ(run.errors, "") << "the sound library's chatter would join a report taken with 2>&1";
}

TEST(ProgramRun, AnOlderLongerResultFileIsReplaced) {
  ScratchDirectory cwd;
  std::ofstream(cwd.path / "E.TXT") << std::string(10000, 'o');
  const ProgramRun run = varntess::test_support::runProgram(withKey(cwd.path, "\n"));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), kResultFile);
}

TEST(ProgramRun, EmptyInputEndsTheRunAtTheKeyWaitWithStatusZero) {
  ScratchDirectory cwd;
  const ProgramRun run = varntess::test_support::runProgram(withKey(cwd.path, ""));
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript);
}

// E.TXT cannot be written: the closing screen is already out, then the report of the failure;
// no pause, tunes or key wait follow (the sound keeps real time here, so the closing tunes alone
// would take ten seconds).
class ResultFileFailure : public ::testing::Test {
 protected:
  ProgramRun runIn(const fs::path& cwd) {
    RunOptions options = withRealTimeSound(withKey(cwd, "x"));
    return varntess::test_support::runProgram(options);
  }
  static void expectReported(const ProgramRun& run, std::string_view message,
                             std::string_view place = "0001:0140") {
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, kTranscript + failureReport(message, place));
    EXPECT_LT(run.seconds, 5.0) << "the closing tunes were played after the failure";
  }
};

TEST_F(ResultFileFailure, ResultFileNameIsADirectory) {
  ScratchDirectory cwd;
  fs::create_directory(cwd.path / "E.TXT");
  expectReported(runIn(cwd.path), "Path/File access error");
  EXPECT_TRUE(fs::is_directory(cwd.path / "E.TXT"));
}

// With the machine's own sound setup (here, as on CI, no sound card: the sound library lists what
// it could not find on standard error), nothing but the report reaches the output.
TEST_F(ResultFileFailure, SoundLibrariesSayNothingOnStandardError) {
  ScratchDirectory cwd;
  fs::create_directory(cwd.path / "E.TXT");
  RunOptions options = withKey(cwd.path, "x");
  options.fastSound = false;
  const ProgramRun run = varntess::test_support::runProgram(options);
  expectReported(run, "Path/File access error");
  EXPECT_EQ(run.errors, "");
}

TEST_F(ResultFileFailure, ResultFileLeadsToAFullMedium) {
  ScratchDirectory cwd;
  fs::create_symlink("/dev/full", cwd.path / "E.TXT");
  expectReported(runIn(cwd.path), "Disk full", "0001:0160");
}

TEST_F(ResultFileFailure, WorkingDirectoryNoLongerExists) {
  ScratchDirectory parent;
  const fs::path gone = parent.path / "gone";
  fs::create_directory(gone);
  // The program starts in the directory, which is removed under it before it writes E.TXT.
  const std::string script = "cd '" + gone.string() + "' && rmdir '" + gone.string() +
                             "' && exec '" + VARNTESS_BINARY + "'";
  RunOptions options = withRealTimeSound(withKey(parent.path, "x"));
  options.prefix = {"/bin/sh", "-c", script};
  const ProgramRun run = varntess::test_support::runProgram(options);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript + failureReport("Path not found"));
}

// Root may write anywhere, so the read-only case runs as an unprivileged user; it never passes
// without running.
TEST_F(ResultFileFailure, WorkingDirectoryIsReadOnly) {
  ScratchDirectory cwd;
  std::vector<std::string> prefix;
  ScratchDirectory binaryCopy;
  if (::geteuid() == 0) {
    ASSERT_EQ(::access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to drop root";
    fs::permissions(binaryCopy.path, fs::perms(0755));
    fs::copy_file(VARNTESS_BINARY, binaryCopy.path / "varntess");
    fs::permissions(cwd.path, fs::perms(0755));
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    fs::permissions(cwd.path, fs::perms(0555));
  }
  RunOptions options = withRealTimeSound(withKey(cwd.path, "x"));
  options.prefix = std::move(prefix);
  if (::geteuid() == 0) {
    options.program = (binaryCopy.path / "varntess").string();
  }
  const ProgramRun run = varntess::test_support::runProgram(options);
  expectReported(run, "Path/File access error");
  EXPECT_FALSE(fs::exists(cwd.path / "E.TXT"));
}

// The reader of the report goes away early, as with `varntess | head -3`, while no key will ever
// come: the run must not go on with its tunes and key wait.
TEST(ProgramRun, BrokenPipeOnStandardOutputEndsTheRunAtOnceAndQuietly) {
  ScratchDirectory cwd;
  const std::string fifo = (cwd.path / "keys").string();
  const std::string errors = (cwd.path / "stderr").string();
  // The key source is a FIFO held open for writing and never written: the key wait would block.
  const std::string script = "mkfifo '" + fifo + "' && exec 3<>'" + fifo + "' && '" +
                             VARNTESS_BINARY + "' <'" + fifo + "' 2>'" + errors +
                             "' | head -c 20; echo \" status=$?\"";
  RunOptions options = withRealTimeSound(withKey(cwd.path, ""));
  options.prefix = {"/bin/sh", "-c", script};
  options.timeoutSeconds = 40;
  const ProgramRun run = varntess::test_support::runProgram(options);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.output, kTitleAndMatrix.substr(0, 20) + " status=0\n");
  EXPECT_LT(run.seconds, 5.0) << "the run went on after its output was gone";
  EXPECT_EQ(readWholeFile(errors), "");
}

// The sound library is loaded at run time, beside the run: the program does not link it, so
// neither the loader's mapping of it nor a missing library can hold up or stop the start.
TEST(ProgramBinary, DoesNotLinkTheSoundLibrary) {
  const std::string command = "readelf -d '" + std::string(VARNTESS_BINARY) + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamicSection;
  char chunk[4096];
  for (std::size_t count = 0; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    dynamicSection.append(chunk, count);
  }
  ASSERT_EQ(::pclose(pipe), 0) << dynamicSection;
  ASSERT_NE(dynamicSection.find("(NEEDED)"), std::string::npos) << dynamicSection;
  EXPECT_EQ(dynamicSection.find("libSDL2"), std::string::npos) << dynamicSection;
}

// A sound library that is there but cannot be loaded (here a file that is no library at all, put
// over it in a mount namespace of the run's own): a silent run like one without a sound device,
// the same transcript, on time, nothing on standard error.
TEST(ProgramRun, SoundLibraryThatCannotBeLoadedGivesASilentRunOnTime) {
  const char* library = "/usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0";
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 || ::access(library, R_OK) != 0) {
    GTEST_SKIP() << "needs root, unshare and " << library << " to hide the library from one run";
  }
  ScratchDirectory cwd;
  RunOptions options = withKey(cwd.path, "");
  options.fastSound = false;
  options.prefix = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                    "mount --bind /dev/null '" + std::string(library) + "' && exec \"$0\""};
  const ProgramRun run = varntess::test_support::runProgram(options);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(run.errors, "");
  // The key wait comes 8338 ticks (14.31 s) after the first tone; 1 % either way.
  EXPECT_NEAR(run.seconds, 14.31, 0.14);
}

// The conventions of a command-line program: an argument is never a run. The help and the
// version go to standard output with status 0; anything else gets one line on standard error and
// status 2. None of them clears a screen, sounds, or writes E.TXT.
TEST(CommandLine, HelpVersionAndOtherArgumentsNeverRunTheReport) {
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string_view outputStart;
    std::string_view errors;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: varntess\n", ""},
      {{"--version"}, 0, "varntess " VARNTESS_VERSION "\n", ""},
      {{"-x"}, 2, "", "varntess: unexpected argument '-x' (see 'varntess --help')\n"},
      {{"--help", "now"}, 2, "", "varntess: unexpected argument 'now' (see 'varntess --help')\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ScratchDirectory cwd;
    // Sound in real time: a run that started its tunes would not end within the time allowed.
    RunOptions options = withRealTimeSound(withKey(cwd.path, ""));
    options.arguments = c.arguments;
    options.timeoutSeconds = 5;
    const ProgramRun run = varntess::test_support::runProgram(options);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output.rfind(c.outputStart, 0), 0u) << run.output;
    if (c.outputStart.empty()) {
      EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_FALSE(fs::exists(cwd.path / "E.TXT"));
  }
}

}  // namespace
}  // namespace varntess
