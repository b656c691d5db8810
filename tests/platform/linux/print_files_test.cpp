// The print channels' files on this machine's file system: real files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_machine.h"
#include "services/print_channel.h"
#include "services/run_error.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using Sep = ItemSeparator;
using varntess::test_support::failureOf;

// Real files in a fresh temporary directory.
class FileChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varntess-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the directory, sorted.
  std::vector<std::string> namesInDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes the three rows of the result file to `name` through channel 2 and closes it.
  void writeResultFile(const std::string& name) {
    PrintChannels io = channels();
    openForOutput(io, name, 2);
    printRow(io, 83, -6, 61);
    printRow(io, -87, -70, 65);
    printRow(io, 13, -81, 33);
    closeFiles(io, {2});
  }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static void printRow(PrintChannels& io, double a, double b, double c) {
    selectFileChannel(io, 2);
    printItem(io, Real8{a}, Sep::NextZone);
    printItem(io, Real8{b}, Sep::NextZone);
    printItem(io, Real8{c}, Sep::LineEnd);
  }
  PrintChannels channels() {
    PrintChannels io;
    io.machine = &machine_;
    return io;
  }
  std::filesystem::path dir_;
  platform::LinuxMachine machine_;
};

TEST_F(FileChannelTest, MatrixRowsAreZonedLinesOf34BytesAndReplaceAnOlderLongerFile) {
  const std::string file = path("E.TXT");
  std::ofstream(file) << std::string(5000, 'z');
  PrintChannels io = channels();
  openForOutput(io, file, 2);
  printRow(io, 83, -6, 61);
  EXPECT_EQ(io.selectedFile, 0) << "the line end gives the channel back to the console";
  printRow(io, -87, -70, 65);
  printRow(io, 13, -81, 33);
  EXPECT_EQ(contents(file).size(), 5000u) << "nothing is written out before the buffer fills";
  closeFiles(io, {2});
  const std::string expected =
      " 83           -6             61 \r\n"
      "-87           -70            65 \r\n"
      " 13           -81            33 \r\n";
  EXPECT_EQ(contents(file), expected);
  EXPECT_EQ(io.screen.stream, "") << "file lines do not reach the console";
  EXPECT_EQ(namesInDirectory(), std::vector<std::string>{"E.TXT"}) << "nothing else left behind";
}

TEST_F(FileChannelTest, FileLinesHaveNoWidthLimitAndAFullBufferIsWrittenOut) {
  const std::string file = path("long.txt");
  PrintChannels io = channels();
  openForOutput(io, file, 2);
  selectFileChannel(io, 2);
  for (int i = 0; i < 60; ++i) {
    printItem(io, Real8{static_cast<double>(i)}, Sep::NextZone);
  }
  // One full buffer is written out, to the fresh file that takes the name at the close.
  const std::vector<std::string> names = namesInDirectory();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0], "long.txt") << "the name is taken only when the file is complete";
  EXPECT_EQ(std::filesystem::file_size(dir_ / names[0]), kFileBufferSize);
  printItem(io, "end", Sep::LineEnd);
  closeFiles(io, {});
  const std::string all = contents(file);
  EXPECT_EQ(all.size(), 60u * 14u + 3u + 2u);
  EXPECT_EQ(all.find('\r'), 60u * 14u + 3u) << "no line break before the line end";
}

TEST_F(FileChannelTest, OpenedAndClosedWithoutWritingLeavesAnEmptyFile) {
  const std::string file = path("E.TXT");
  std::ofstream(file) << "old contents";
  PrintChannels io = channels();
  openForOutput(io, file, 2);
  EXPECT_EQ(contents(file), "old contents") << "cut only at the first write-out";
  closeFiles(io, {2});
  EXPECT_EQ(contents(file), "");
}

TEST_F(FileChannelTest, FileNumberRules) {
  PrintChannels io = channels();
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("a"), 0); }), Failure::BadFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("a"), 256); }), Failure::BadFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { selectFileChannel(io, 2); }), Failure::BadFileNameOrNumber);
  openForOutput(io, path("a"), 2);
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("b"), 2); }), Failure::FileAlreadyOpen);
  closeFiles(io, {3, 2, 2});  // numbers not open are skipped
  EXPECT_FALSE(io.files[2].open);
  EXPECT_EQ(failureOf([&] { selectFileChannel(io, 2); }), Failure::BadFileNameOrNumber);
}

TEST_F(FileChannelTest, OpenFailuresByCause) {
  ASSERT_EQ(::mkdir(path("adir").c_str(), 0755), 0);
  PrintChannels io = channels();
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("missing/E.TXT"), 2); }), Failure::PathNotFound);
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("adir"), 2); }), Failure::PathFileAccessError);
  EXPECT_FALSE(io.files[2].open);
}

const std::string kResultRows =
    " 83           -6             61 \r\n"
    "-87           -70            65 \r\n"
    " 13           -81            33 \r\n";

// A file-size limit refuses the write-out: that is a full medium, reported at the write-out, not
// the end of the process by SIGXFSZ; the older file stays whole and no fresh file is left behind.
TEST_F(FileChannelTest, WriteRefusedForSizeIsAFullMediumAndTheOldFileStays) {
  const std::string file = path("E.TXT");
  std::ofstream(file) << "old contents";
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  for (const rlim_t limitBytes : {rlim_t{0}, rlim_t{50}}) {  // no byte, or a part of the write
    rlimit limited = previous;
    limited.rlim_cur = limitBytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    PrintChannels io = channels();
    openForOutput(io, file, 2);
    printRow(io, 83, -6, 61);
    printRow(io, -87, -70, 65);
    const std::optional<Failure> failure = failureOf([&] { closeFiles(io, {2}); });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_EQ(failure, Failure::DiskFull) << "limit " << limitBytes;
    EXPECT_FALSE(io.files[2].open);
    EXPECT_EQ(contents(file), "old contents");
    EXPECT_EQ(namesInDirectory(), std::vector<std::string>{"E.TXT"});
  }
}

// What stands under the name is a FIFO, a socket or a device: the open is refused at once, as
// for a directory, without waiting for a reader.
TEST_F(FileChannelTest, NameOfAFifoSocketOrDeviceIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::vector<std::string> names = {"fifo", "socket"};
  if (::mknod(path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {  // like /dev/null
    names.emplace_back("device");
  }
  ::alarm(30);  // a blocked open ends the test instead of hanging it
  for (const std::string& name : names) {
    PrintChannels io = channels();
    EXPECT_EQ(failureOf([&] { openForOutput(io, path(name), 2); }), Failure::PathFileAccessError)
        << name;
    EXPECT_FALSE(io.files[2].open);
  }
  ::alarm(0);
  ::close(listener);
  if (names.size() < 3) {
    GTEST_SKIP() << "no device node can be made here; FIFO and socket were checked";
  }
}

// A link named like the file, planted by someone else, is replaced by the new file: the file it
// points at, or shares its contents with, is never written.
TEST_F(FileChannelTest, SymbolicAndHardLinksOfTheNameAreReplacedNotWrittenThrough) {
  ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
  const std::string target = path("elsewhere/precious");
  std::ofstream(target) << "precious";
  ASSERT_EQ(::symlink(target.c_str(), path("E.TXT").c_str()), 0);
  writeResultFile(path("E.TXT"));
  EXPECT_EQ(contents(target), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(path("E.TXT")));
  EXPECT_EQ(contents(path("E.TXT")), kResultRows);

  ASSERT_EQ(::unlink(path("E.TXT").c_str()), 0);
  ASSERT_EQ(::link(target.c_str(), path("E.TXT").c_str()), 0);
  writeResultFile(path("E.TXT"));
  EXPECT_EQ(contents(target), "precious");
  EXPECT_EQ(std::filesystem::hard_link_count(target), 1u);
  EXPECT_EQ(contents(path("E.TXT")), kResultRows);
  EXPECT_EQ(namesInDirectory(), (std::vector<std::string>{"E.TXT", "elsewhere"}));
}

// A new file gets the permissions any new file gets (0666 less the umask).
TEST_F(FileChannelTest, NewFileHonoursTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    std::filesystem::remove(path("E.TXT"));
    const mode_t previous = ::umask(mask);
    writeResultFile(path("E.TXT"));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat(path("E.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

// A file that replaces an older one keeps its permissions whatever the umask: a private file
// stays private. Root also gives it back to the old file's owner and group.
TEST_F(FileChannelTest, ReplacementKeepsTheOldPermissionsOwnerAndGroup) {
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  const mode_t previous = ::umask(022);
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}, mode_t{0777}}) {
    std::ofstream(path("E.TXT")) << "old";
    ASSERT_EQ(::chmod(path("E.TXT").c_str(), mode), 0);
    ASSERT_EQ(::chown(path("E.TXT").c_str(), owner, group), 0);
    writeResultFile(path("E.TXT"));
    struct stat info {};
    ASSERT_EQ(::stat(path("E.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(contents(path("E.TXT")), kResultRows);
  }
  ::umask(previous);
}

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
TEST_F(FileChannelTest, LeftoversOfEndedRunsAreRemovedAndNothingElse) {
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

  writeResultFile(path("E.TXT"));
  ::close(heldHandle);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {"E.TXT", "elsewhere", liveFile, link, held});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesInDirectory(), expected);
  EXPECT_EQ(contents(path("elsewhere/precious")), "precious");
  EXPECT_EQ(contents(path(liveFile)), "half");
  EXPECT_EQ(contents(path("E.TXT")), kResultRows);
}

}  // namespace
}  // namespace varntess
