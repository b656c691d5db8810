// The built program, run as a user runs it: report to a file, the key from standard input.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The sound of a whole run, captured: the opening tune and both closing tunes.
std::size_t wholeRunSoundingSamples() {
  static const std::size_t samples = [] {
    ScratchDirectory cwd;
    return varntess::test_support::runProgram(withKey(cwd.path, "x")).soundingSamples;
  }();
  return samples;
}

// E.TXT cannot be written: the closing screen is already out, then the report of the failure;
// no pause, tunes or key wait follow: the captured sound holds at most a part of the opening tune,
// less than half of a whole run's sound.
// Who runs the program: a prefix command, and the program it starts.
struct Runner {
  std::vector<std::string> prefix;
  std::string program = VARNTESS_BINARY;
  std::vector<std::string> environment;  // NAME=value added for the run
};

class ResultFileFailure : public ::testing::Test {
 protected:
  static ProgramRun runIn(const fs::path& cwd, Runner runner = {}) {
    RunOptions options = withKey(cwd, "x");
    options.prefix = std::move(runner.prefix);
    options.program = std::move(runner.program);
    options.environment = std::move(runner.environment);
    return varntess::test_support::runProgram(options);
  }
  static void expectReported(const ProgramRun& run, std::string_view message,
                             std::string_view place = "0001:0140") {
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, kTranscript + failureReport(message, place));
  }
  static void expectNoClosingTunes(const ProgramRun& run) {
    ASSERT_GT(wholeRunSoundingSamples(), 0u) << "no sound captured from a whole run";
    // The closing tunes play in the foreground: had they played, they would be in the capture.
    EXPECT_LT(run.soundingSamples, wholeRunSoundingSamples() / 2)
        << "the closing tunes were played after the failure";
  }
  // Root may write anywhere, so a case that needs a refusal runs as an unprivileged user (a copy
  // of the program that user can run); it never passes without running.
  static Runner asUnprivilegedUser(const fs::path& binaryCopyDirectory) {
    if (::geteuid() != 0) {
      return {};
    }
    EXPECT_EQ(::access("/usr/bin/setpriv", X_OK), 0) << "setpriv is needed to drop root";
    fs::permissions(binaryCopyDirectory, fs::perms(0755));
    fs::copy_file(VARNTESS_BINARY, binaryCopyDirectory / "varntess");
    return {{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
            (binaryCopyDirectory / "varntess").string(),
            {}};
  }
};

TEST_F(ResultFileFailure, ResultFileNameIsADirectory) {
  ScratchDirectory cwd;
  fs::create_directory(cwd.path / "E.TXT");
  const ProgramRun run = runIn(cwd.path);
  expectReported(run, "Path/File access error");
  expectNoClosingTunes(run);
  EXPECT_TRUE(fs::is_directory(cwd.path / "E.TXT"));
}

// A FIFO of that name would block the open until a reader came, and no key could end it.
TEST_F(ResultFileFailure, ResultFileNameIsAFifo) {
  ScratchDirectory cwd;
  ASSERT_EQ(::mkfifo((cwd.path / "E.TXT").c_str(), 0666), 0);
  const ProgramRun run = runIn(cwd.path);
  expectReported(run, "Path/File access error");
  EXPECT_EQ(fs::status(cwd.path / "E.TXT").type(), fs::file_type::fifo);
}

// An older E.TXT that this user may not write is not replaced, though the directory would let
// the new file take its name.
TEST_F(ResultFileFailure, ResultFileIsReadOnly) {
  ScratchDirectory cwd;
  ScratchDirectory binaryCopy;
  std::ofstream(cwd.path / "E.TXT") << "kept";
  fs::permissions(cwd.path / "E.TXT", fs::perms(0444));
  fs::permissions(cwd.path, fs::perms(0777));
  const ProgramRun run = runIn(cwd.path, asUnprivilegedUser(binaryCopy.path));
  expectReported(run, "Path/File access error");
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd.path), fs::directory_iterator{}), 1);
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

// A file-size limit (ulimit -f) refuses the write: a full medium, reported where the buffer is
// written out, and the older E.TXT stays whole with nothing else left in the directory.
TEST_F(ResultFileFailure, WriteRefusedForSizeIsAFullMedium) {
  ScratchDirectory cwd;
  std::ofstream(cwd.path / "E.TXT") << "older contents";
  // 50 bytes: E.TXT's write is cut short and then refused. The report goes through a pipe, which
  // the limit does not touch.
  // The sound runs on the silent clock: the disk driver's capture would meet the limit too.
  const std::string script = std::string("prlimit --fsize=50 '") + VARNTESS_BINARY + "' | cat";
  RunOptions options = withRealTimeSound(withKey(cwd.path, "x"));
  options.prefix = {"/bin/sh", "-c", script};
  const ProgramRun run = varntess::test_support::runProgram(options);
  expectReported(run, "Disk full", "0001:0160");
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), "older contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd.path), fs::directory_iterator{}), 1);
}

// A link named E.TXT (to /dev/full here, or to a file someone else owns) is replaced by the new
// file, never written through.
TEST(ProgramRun, ALinkNamedLikeTheResultFileIsReplaced) {
  ScratchDirectory cwd;
  fs::create_symlink("/dev/full", cwd.path / "E.TXT");
  const ProgramRun run = varntess::test_support::runProgram(withKey(cwd.path, "x"));
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_FALSE(fs::is_symlink(cwd.path / "E.TXT"));
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), kResultFile);
}

TEST_F(ResultFileFailure, WorkingDirectoryNoLongerExists) {
  ScratchDirectory parent;
  const fs::path gone = parent.path / "gone";
  fs::create_directory(gone);
  // The program starts in the directory, which is removed under it before it writes E.TXT.
  const std::string script = "cd '" + gone.string() + "' && rmdir '" + gone.string() +
                             "' && exec '" + VARNTESS_BINARY + "'";
  RunOptions options = withKey(parent.path, "x");
  options.prefix = {"/bin/sh", "-c", script};
  const ProgramRun run = varntess::test_support::runProgram(options);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript + failureReport("Path not found"));
}

TEST_F(ResultFileFailure, WorkingDirectoryIsReadOnly) {
  ScratchDirectory cwd;
  ScratchDirectory binaryCopy;
  const Runner runner = asUnprivilegedUser(binaryCopy.path);
  fs::permissions(cwd.path, fs::perms(runner.prefix.empty() ? 0555 : 0755));
  const ProgramRun run = runIn(cwd.path, runner);
  expectReported(run, "Path/File access error");
  EXPECT_FALSE(fs::exists(cwd.path / "E.TXT"));
}

// In a directory this user may not write, the fresh file that would replace E.TXT cannot be
// made: an E.TXT of theirs that they may write is written in place (the same file, its mode and
// owner as they were); a link named E.TXT is refused rather than written through.
TEST_F(ResultFileFailure, UnwritableDirectoryHasAWritableResultFileWrittenInPlace) {
  ScratchDirectory cwd;
  ScratchDirectory binaryCopy;
  ScratchDirectory elsewhere;
  const Runner runner = asUnprivilegedUser(binaryCopy.path);
  const bool dropped = !runner.prefix.empty();
  const fs::path target = elsewhere.path / "target";
  for (const fs::path& file : {cwd.path / "E.TXT", target}) {
    std::ofstream(file) << std::string(500, 'o');
    fs::permissions(file, fs::perms(0600));
    if (dropped) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
  }
  fs::permissions(elsewhere.path, fs::perms(0777));
  fs::permissions(cwd.path, fs::perms(dropped ? 0755 : 0555));
  struct stat before = {};
  ASSERT_EQ(::stat((cwd.path / "E.TXT").c_str(), &before), 0);
  ProgramRun run = runIn(cwd.path, runner);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), kResultFile);
  struct stat after = {};
  ASSERT_EQ(::stat((cwd.path / "E.TXT").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd.path), fs::directory_iterator{}), 1);

  fs::permissions(cwd.path, fs::perms::owner_all);
  fs::remove(cwd.path / "E.TXT");
  fs::create_symlink(target, cwd.path / "E.TXT");
  fs::permissions(cwd.path, fs::perms(dropped ? 0755 : 0555));
  run = runIn(cwd.path, runner);
  expectReported(run, "Path/File access error");
  EXPECT_EQ(readWholeFile(target), std::string(500, 'o'));
  EXPECT_TRUE(fs::is_symlink(cwd.path / "E.TXT"));
}

// In a sticky folder (mode 1777, as /tmp), another user's E.TXT that everyone may write cannot
// be renamed over: it is written in place, the same file with its owner and mode, and nothing is
// left beside it. The write is stored before it is done: a failure to store it (EIO, injected at
// fdatasync by strace) is reported where the file is closed.
TEST_F(ResultFileFailure, StickyFolderHasAnotherUsersResultFileWrittenInPlace) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as a second user beside a third user's file";
  }
  ScratchDirectory cwd;
  ScratchDirectory binaryCopy;
  const Runner runner = asUnprivilegedUser(binaryCopy.path);
  const fs::path file = cwd.path / "E.TXT";
  fs::permissions(cwd.path, fs::perms(01777));
  const auto putOthersFile = [&file] {
    std::ofstream(file) << std::string(500, 'o');
    ASSERT_EQ(::chown(file.c_str(), 1234, 1234), 0);
    fs::permissions(file, fs::perms(0666));
  };
  putOthersFile();
  struct stat before = {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ProgramRun run = runIn(cwd.path, runner);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kTranscript) << run.errors;
  EXPECT_EQ(readWholeFile(file), kResultFile);
  struct stat after = {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 1234u);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd.path), fs::directory_iterator{}), 1);

  if (::access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed: the failure to store the file was not checked";
  }
  putOthersFile();
  Runner traced = runner;
  traced.prefix.insert(traced.prefix.begin(),
                       {"/usr/bin/strace", "-f", "--seccomp-bpf", "-o", "/dev/null", "-e",
                        "trace=fdatasync", "-e", "inject=fdatasync:error=EIO"});
  // The sanitizer build's leak check cannot run in a traced process: it is left out of this run.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  traced.environment = {
      "ASAN_OPTIONS=" + std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") +
      ":detect_leaks=0"};
  run = runIn(cwd.path, traced);
  expectReported(run, "Path/File access error", "0001:0160");
  EXPECT_EQ(std::distance(fs::directory_iterator(cwd.path), fs::directory_iterator{}), 1);
}

// Another user who may write E.TXT (here through the permissions of everyone) replaces it and
// owns the new file, which cannot keep the old owner or group: the group is given what everyone
// was given, no more, and the rest of the permissions stay.
TEST_F(ResultFileFailure, ResultFileOfAnotherUserIsReplacedWithTheirPermissions) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as a second user";
  }
  ScratchDirectory cwd;
  ScratchDirectory binaryCopy;
  std::ofstream(cwd.path / "E.TXT") << "root's";
  fs::permissions(cwd.path / "E.TXT", fs::perms(0606));
  fs::permissions(cwd.path, fs::perms(0777));
  const ProgramRun run = runIn(cwd.path, asUnprivilegedUser(binaryCopy.path));
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), kResultFile);
  struct stat info = {};
  ASSERT_EQ(::stat((cwd.path / "E.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
}

// A copy installed set-user-ID or set-group-ID root by mistake, run by another user in a folder
// that only root (or root's group) may write: the run is that user's. E.TXT is refused as it would
// be to them, and the file the sound library is told to write there is not made.
TEST_F(ResultFileFailure, SetIdCopyRunsAsTheUserWhoStartedIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to install a set-id copy and run it as a second user";
  }
  struct Case {
    const char* name;
    fs::perms copyMode;
    fs::perms folderMode;  // writable by root, or by root's group too
  };
  for (const Case& c : {Case{"set-user-ID", fs::perms(04755), fs::perms(0755)},
                        Case{"set-group-ID", fs::perms(02755), fs::perms(0775)}}) {
    SCOPED_TRACE(c.name);
    ScratchDirectory cwd;
    ScratchDirectory binaryCopy;
    Runner runner = asUnprivilegedUser(binaryCopy.path);
    ASSERT_EQ(::chown(runner.program.c_str(), 0, 0), 0);
    fs::permissions(runner.program, c.copyMode);
    struct statvfs mount = {};
    ASSERT_EQ(::statvfs(runner.program.c_str(), &mount), 0);
    if ((mount.f_flag & ST_NOSUID) != 0) {
      GTEST_SKIP() << binaryCopy.path << " is on a file system mounted nosuid";
    }
    ASSERT_EQ(::chown(cwd.path.c_str(), 0, 0), 0);
    fs::permissions(cwd.path, c.folderMode);
    const fs::path sound = cwd.path / "sound.raw";
    RunOptions options = withKey(cwd.path, "x");
    options.fastSound = false;
    options.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIODELAY=0",
                           "SDL_DISKAUDIOFILE=" + sound.string()};
    options.prefix = runner.prefix;
    options.program = runner.program;
    const ProgramRun run = varntess::test_support::runProgram(options);
    expectReported(run, "Path/File access error");
    EXPECT_FALSE(fs::exists(cwd.path / "E.TXT"));
    EXPECT_FALSE(fs::exists(sound))
        << "the sound's file was written with the copy's owner's rights";
  }
}

// The reader of the report goes away early, as with `varntess | head -3`, while no key will ever
// come: the run ends at once by SIGPIPE (status 141 in the shell) rather than going on with its
// tunes to a key wait that would never end.
TEST(ProgramRun, BrokenPipeOnStandardOutputEndsTheRunAtOnceAndQuietly) {
  ScratchDirectory cwd;
  const std::string fifo = (cwd.path / "keys").string();
  const std::string errors = (cwd.path / "stderr").string();
  const std::string status = (cwd.path / "status").string();
  // The key source is a FIFO held open for writing and never written: the key wait would block.
  const std::string script = "mkfifo '" + fifo + "' && exec 3<>'" + fifo + "' && { '" +
                             VARNTESS_BINARY + "' <'" + fifo + "' 2>'" + errors + "'; echo $? >'" +
                             status + "'; } | head -c 20";
  RunOptions options = withRealTimeSound(withKey(cwd.path, ""));
  options.prefix = {"/bin/sh", "-c", script};
  const ProgramRun run = varntess::test_support::runProgram(options);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.output, kTitleAndMatrix.substr(0, 20));
  EXPECT_EQ(readWholeFile(status), "141\n") << "the program did not end by SIGPIPE";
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
  const std::string hideLibrary = "mount --bind /dev/null '" + std::string(library) + "'";
  // A chroot or a container may give root no mount namespace of its own (unshare cannot make its
  // mounts private there): the same commands, tried once without the program.
  const std::string probe =
      "/usr/bin/unshare --mount /bin/sh -c \"" + hideLibrary + "\" 2>/dev/null";
  if (std::system(probe.c_str()) != 0) {
    GTEST_SKIP() << "unshare --mount cannot make a mount namespace here in which to hide "
                 << library;
  }
  ScratchDirectory cwd;
  RunOptions options = withKey(cwd.path, "");
  options.fastSound = false;
  options.prefix = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                    hideLibrary + " && exec \"$0\""};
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
