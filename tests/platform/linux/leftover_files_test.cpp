#include "platform/linux/leftover_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_machine.h"
#include "platform/linux/test_folder.h"

namespace varntess {
namespace {

using test_support::TestFolder;

// The numbers of a fresh file's name, read or refused.
TEST(LeftoverFileNames, NumbersAreReadOnlyInTheirOneForm) {
  struct Case {
    const char* numbers;
    bool read;
    long pid;
    std::uint64_t startTicks;
  };
  const Case cases[] = {
      {"1234-5678-1", true, 1234, 5678},
      {"1-0-0", true, 1, 0},
      {"4194304-18446744073709551615-99", true, 4194304, 18446744073709551615u},
      {"0-5-1", false, 0, 0},                      // no process has id 0
      {"12-5", false, 0, 0},                       // the count is missing
      {"12-5-", false, 0, 0},                      //
      {"12-5-1-2", false, 0, 0},                   // a fourth number
      {"12-x-1", false, 0, 0},                     // not a number
      {"-12-5-1", false, 0, 0},                    // a sign
      {"12-+5-1", false, 0, 0},                    //
      {"12 -5-1", false, 0, 0},                    // a space
      {"12-5-1~", false, 0, 0},                    // an editor's backup of it
      {"12-18446744073709551616-1", false, 0, 0},  // a start beyond 64 bits
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    long pid = 0;
    std::uint64_t startTicks = 0;
    EXPECT_EQ(platform::readTemporaryNumbers(c.numbers, pid, startTicks), c.read) << c.numbers;
    if (c.read) {
      EXPECT_EQ(pid, c.pid) << c.numbers;
      EXPECT_EQ(startTicks, c.startTicks) << c.numbers;
    }
  }
  EXPECT_EQ(platform::temporaryPathPrefix("dir/sub/E.TXT"), "dir/sub/.E.TXT.");
  EXPECT_EQ(platform::temporaryPathPrefix("E.TXT"), ".E.TXT.");
}

// This process's own start is readable, and the same on each look; a process that is gone has
// none.
TEST(LeftoverFileNames, ProcessStartIsReadFromTheProcessTable) {
  const std::optional<std::uint64_t> own = platform::processStartTicks(::getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(platform::processStartTicks(::getpid()), own);
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::processStartTicks(child).has_value());
}

// Real files in a fresh temporary directory.
class LeftoverFilesTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }
  std::vector<std::string> namesInDirectory() const { return folder_.names(); }
  static std::string contents(const std::string& file) { return TestFolder::contents(file); }
  // Writes `bytes` to `name` as a run writes E.TXT: its open sweeps the leftovers beside it.
  void writeFile(const std::string& name, const std::string& bytes) {
    const OpenedFile opened = machine_.openFileForWriting(name);
    ASSERT_EQ(opened.status, FileStatus::Ok);
    ASSERT_EQ(machine_.writeFileBytes(opened.handle, bytes), FileStatus::Ok);
    ASSERT_EQ(machine_.closeFile(opened.handle), FileStatus::Ok);
  }
  test_support::TestFolder folder_{"varntess-leftovers"};
  platform::LinuxMachine machine_;
};

// A process of the test's own that opens `name` for writing on the Linux machine, writes to it
// and waits to be ended: a run caught in the middle of writing E.TXT.
class WritingProcess {
 public:
  explicit WritingProcess(const std::string& name) {
    int ready[2];
    if (::pipe(ready) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      platform::LinuxMachine machine;
      const OpenedFile opened = machine.openFileForWriting(name);
      const bool written = opened.status == FileStatus::Ok &&
                           machine.writeFileBytes(opened.handle, "half") == FileStatus::Ok;
      const char answer = written ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) == 1) {
        ::pause();
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    char answer = 0;
    writing_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~WritingProcess() { kill(); }
  WritingProcess(const WritingProcess&) = delete;
  WritingProcess& operator=(const WritingProcess&) = delete;
  bool writing() const { return writing_; }
  pid_t pid() const { return pid_; }
  // Ended as SIGKILL ends a run: with no chance to clean up.
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  bool writing_ = false;
};

// The fresh files that runs ended by SIGKILL left beside E.TXT are removed by the next run that
// writes it, and nothing else is: not the file of a run still writing, not one whose process id
// now belongs to a later process (its start is in the name), not a file of another name, not a
// link named like a leftover (nor what it points at).
TEST_F(LeftoverFilesTest, ThoseOfEndedRunsAreRemovedAndNothingElse) {
  WritingProcess live(path("E.TXT"));
  ASSERT_TRUE(live.writing());
  const std::vector<std::string> liveNames = namesInDirectory();
  ASSERT_EQ(liveNames.size(), 1u);
  const std::string liveFile = liveNames[0];

  WritingProcess killed(path("E.TXT"));
  ASSERT_TRUE(killed.writing());
  killed.kill();
  std::vector<std::string> leftovers = namesInDirectory();
  leftovers.erase(std::remove(leftovers.begin(), leftovers.end(), liveFile), leftovers.end());
  ASSERT_EQ(leftovers.size(), 1u) << "the killed run left its fresh file";
  const std::string leftover = leftovers[0];
  EXPECT_EQ(leftover.rfind(".E.TXT.", 0), 0u) << leftover;
  // The fresh file's numbers are the writer's id, its start and a count: the id of a live process
  // (the test's own) with a start long before that process's is a file left by an earlier process
  // that had the same id.
  const std::string reusedId = ".E.TXT." + std::to_string(::getpid()) + "-1-1";
  std::filesystem::copy_file(path(leftover), path(reusedId));

  ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
  std::ofstream(path("elsewhere/precious")) << "precious";
  const std::string deadId = leftover.substr(7, leftover.find('-') - 7);  // the killed run's
  const std::vector<std::string> others = {".E.TXT.notes", ".E.TXT." + deadId + "-x-1",
                                           ".F.TXT." + deadId + "-1-1", "E.TXT." + deadId + "-1-1"};
  for (const std::string& name : others) {
    std::ofstream(path(name)) << "other";
  }
  const std::string link = ".E.TXT." + deadId + "-1-2";
  ASSERT_EQ(::symlink(path("elsewhere/precious").c_str(), path(link).c_str()), 0);
  // A writer whose id says it is gone but who still holds its file (a run in another process-id
  // namespace sees other ids; under an emulator a process's own start can read otherwise): the
  // lock it holds keeps the file.
  const std::string held = ".E.TXT." + deadId + "-1-3";
  std::ofstream(path(held)) << "held";
  const int heldHandle = ::open(path(held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(heldHandle, 0);
  ASSERT_EQ(::flock(heldHandle, LOCK_EX | LOCK_NB), 0);

  writeFile(path("E.TXT"), "new");
  ::close(heldHandle);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"E.TXT", "elsewhere", liveFile, link, held});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesInDirectory(), expected);
  EXPECT_EQ(contents(path("elsewhere/precious")), "precious");
  EXPECT_EQ(contents(path(liveFile)), "half");
  EXPECT_EQ(contents(path("E.TXT")), "new");
}

}  // namespace
}  // namespace varntess
