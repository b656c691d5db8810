// The streams program run whole, as a user runs it: the key from standard input, the report on
// standard output, E.TXT in a folder of the test's own, and the sound on the silent clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/linux/runs/run_program.h"
#include "platform/linux/runs/run_timing.h"
#include "support/fixed_run_text.h"

namespace varntess {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;
using test_support::readWholeFile;
using test_support::RunOptions;
using test_support::ScratchDirectory;

const std::string kTranscript = test_support::wholeTranscript();

ProgramRun runWithInput(const fs::path& cwd, std::string input) {
  RunOptions options;
  options.workingDirectory = cwd;
  options.input = std::move(input);
  options.fastSound = false;  // no device: the silent clock keeps real time
  return test_support::runProgram(options);
}

std::ptrdiff_t entriesIn(const fs::path& folder) {
  return std::distance(fs::directory_iterator(folder), fs::directory_iterator{});
}

// The whole run, to the golden transcript and E.TXT, at the time the timer's model says: an older,
// longer E.TXT is replaced whole, and no fresh file is left beside it.
TEST(StreamsRun, KeyOnStandardInputGivesTheWholeTranscriptAndTheResultFileOnTime) {
  ScratchDirectory cwd;
  std::ofstream(cwd.path / "E.TXT") << std::string(10000, 'o');
  const ProgramRun run = runWithInput(cwd.path, "x");
  test_support::expectEndedOnTimeQuietly(run);
  EXPECT_EQ(run.output, kTranscript);
  EXPECT_EQ(readWholeFile(cwd.path / "E.TXT"), test_support::kResultFileBytes);
  EXPECT_EQ(entriesIn(cwd.path), 1);
}

TEST(StreamsRun, EmptyInputEndsTheRunAtTheKeyWaitOnTime) {
  ScratchDirectory cwd;
  const ProgramRun run = runWithInput(cwd.path, "");
  test_support::expectEndedOnTimeQuietly(run);
  EXPECT_EQ(run.output, kTranscript);
}

// E.TXT cannot be written: told at its open (place 0001:0140) after the closing screen, with the
// directory of that name kept and nothing left beside it.
TEST(StreamsRun, ResultFileNameIsADirectory) {
  ScratchDirectory cwd;
  fs::create_directory(cwd.path / "E.TXT");
  const ProgramRun run = runWithInput(cwd.path, "x");
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output,
            kTranscript + "\r\nPath/File access error in module VARNTESS at address 0001:0140\r\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(fs::is_directory(cwd.path / "E.TXT"));
  EXPECT_EQ(entriesIn(cwd.path), 1);
}

}  // namespace
}  // namespace varntess
