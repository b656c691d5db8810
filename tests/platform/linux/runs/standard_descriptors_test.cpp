// The built program started with standard input, output or error closed, as a shell's `0<&-`,
// `1>&-` and `2>&-` do.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/fixed_run_text.h"
#include "support/pulse_server.h"

namespace varntess {
namespace {

using varntess::test_support::ProgramRun;
using varntess::test_support::readWholeFile;
using varntess::test_support::RunOptions;
using varntess::test_support::ScratchDirectory;

const std::string kTranscript = std::string(varntess::test_support::kTitleAndMatrixLines) +
                                std::string(varntess::test_support::kReportLines) +
                                std::string(varntess::test_support::kClosingScreenLines);
const std::string kResultFile(varntess::test_support::kResultFileBytes);

// The run with the shell's redirection `closing` (say "1>&-"), the key "x" on standard input
// unless that is closed.
RunOptions closedRun(const std::string& closing) {
  RunOptions options;
  options.input = "x";
  options.prefix = {"/bin/sh", "-c", "exec \"$0\" " + closing};
  return options;
}

// Copies of one run at the same time, each in a working directory of its own. What a closed
// descriptor did depended on which of the program's threads opened a file first, so one run
// alone could miss it.
struct Runs {
  std::vector<std::unique_ptr<ScratchDirectory>> directories;
  std::vector<ProgramRun> runs;
};
Runs runCopies(RunOptions options, std::size_t count) {
  Runs all;
  std::vector<varntess::test_support::StartedProgram> started;
  for (std::size_t i = 0; i < count; ++i) {
    all.directories.push_back(std::make_unique<ScratchDirectory>());
    options.workingDirectory = all.directories.back()->path;
    started.push_back(varntess::test_support::startProgram(options));
  }
  for (const varntess::test_support::StartedProgram& run : started) {
    all.runs.push_back(varntess::test_support::finishProgram(run));
  }
  return all;
}

// Whichever are closed, the others carry the run as usual: a closed output is a report that goes
// nowhere (not to standard error, where the sound library's start could put it), a closed error
// output changes nothing (the sound's own file could take its place and its chatter go into
// E.TXT), and a closed input is an empty one. E.TXT is always written whole.
TEST(ClosedStandardDescriptor, TheRunGoesOnWithTheOthers) {
  struct Case {
    std::string closing;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"1>&-", ""},
      {"2>&-", kTranscript},
      {"0<&-", kTranscript},
      {"0<&- 1>&- 2>&-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    const Runs all = runCopies(closedRun(c.closing), 8);
    for (std::size_t i = 0; i < all.runs.size(); ++i) {
      const ProgramRun& run = all.runs[i];
      ASSERT_TRUE(run.exited) << "signal " << run.signal;
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_EQ(run.output, c.output);
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(readWholeFile(all.directories[i]->path / "E.TXT"), kResultFile);
    }
  }
}

// Through a sound server, whose client library opens a pipe of its own at the sound's start: a
// closed standard input still ends the key wait as an empty one does, rather than the wait
// polling the library's pipe for ever.
TEST(ClosedStandardDescriptor, ClosedInputEndsTheKeyWaitThroughASoundServer) {
  varntess::test_support::PulseServer server;
  const std::string whyNot = server.start(44100);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "no PulseAudio server of the test's own: " << whyNot;
  }
  RunOptions options = closedRun("0<&-");
  options.fastSound = false;
  options.environment = server.clientEnvironment();
  // The run takes about 15 s to its key wait; a wait that never ends is killed at the timeout.
  options.timeoutSeconds = 90;
  for (const ProgramRun& run : runCopies(options, 4).runs) {
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, kTranscript);
    EXPECT_EQ(run.errors, "");
  }
}

}  // namespace
}  // namespace varntess
