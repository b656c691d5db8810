// The print channels' files on this machine's file system: real files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_machine.h"
#include "platform/linux/test_folder.h"
#include "services/print_channel.h"
#include "services/run_error.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using test_support::TestFolder;

using Sep = ItemSeparator;
using varntess::test_support::failureOf;

// Real files in a fresh temporary directory.
class FileChannelTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }
  std::vector<std::string> namesInDirectory() const { return folder_.names(); }
  // Writes the three rows of the result file to `name` through channel 2 and closes it.
  void writeResultFile(const std::string& name) {
    PrintChannels io = channels();
    openForOutput(io, name, 2);
    printRow(io, 83, -6, 61);
    printRow(io, -87, -70, 65);
    printRow(io, 13, -81, 33);
    closeFiles(io, {2});
  }
  static std::string contents(const std::string& file) { return TestFolder::contents(file); }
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
  test_support::TestFolder folder_{"varntess-files"};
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
  EXPECT_EQ(std::filesystem::file_size(folder_.path() / names[0]), kFileBufferSize);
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

// Sets or clears the append-only flag of the folder `folder`; false where the file system or the
// process may not (it needs root, and a file system such as ext4 or XFS).
bool setAppendOnly(const std::string& folder, bool on) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) {
    return false;
  }
  int flags = 0;
  bool done = ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    done = ::ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(handle);
  return done;
}

// A folder of a test's own that can be made append-only: in the test's folder, or, where that
// file system cannot flag a folder and the test runs as root, a small ext4 image mounted there.
class FlaggableFolder {
 public:
  explicit FlaggableFolder(const std::string& path) : path_(path) {
    if (::mkdir(path_.c_str(), 0755) != 0) {
      reason_ = "no folder could be made";
      return;
    }
    if (setAppendOnly(path_, true) && setAppendOnly(path_, false)) {
      return;
    }
    if (::geteuid() != 0) {
      reason_ = "a folder cannot be made append-only without root";
      return;
    }
    const std::string image = path_ + ".img";
    const std::string mount = "truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image +
                              "' && mount -o loop '" + image + "' '" + path_ + "'";
    mounted_ = std::system((mount + " >/dev/null 2>&1").c_str()) == 0;
    if (!mounted_ || !setAppendOnly(path_, true) || !setAppendOnly(path_, false)) {
      reason_ = "this file system flags no folder, and no loop-mounted ext4 image could be made";
    }
  }
  ~FlaggableFolder() {
    setAppendOnly(path_, false);
    if (mounted_) {
      static_cast<void>(std::system(("umount '" + path_ + "'").c_str()));
    }
  }
  FlaggableFolder(const FlaggableFolder&) = delete;
  FlaggableFolder& operator=(const FlaggableFolder&) = delete;

  // Empty when the folder can be flagged; else why not.
  const std::string& reason() const { return reason_; }
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, but the file system's own lost+found.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      if (entry.path().filename() != "lost+found") {
        found.push_back(entry.path().filename().string());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

// A folder that only takes new names (append-only) refuses every rename and removal: E.TXT is
// written in place there, a new one made under its name, and no fresh file is left behind.
TEST_F(FileChannelTest, AppendOnlyFolderTakesTheFileInPlaceAndKeepsNothingElse) {
  const FlaggableFolder folder(path("flagged"));
  if (!folder.reason().empty()) {
    GTEST_SKIP() << folder.reason();
  }
  const std::string older = "an older and longer file, cut to the new rows when rewritten";
  std::ofstream(folder.path("E.TXT")) << older;
  ASSERT_EQ(::mkdir(folder.path("new").c_str(), 0755), 0);
  ASSERT_TRUE(setAppendOnly(folder.path(""), true));
  ASSERT_TRUE(setAppendOnly(folder.path("new"), true));
  const std::optional<Failure> failure = failureOf([&] { writeResultFile(folder.path("E.TXT")); });
  const std::optional<Failure> newFailure =
      failureOf([&] { writeResultFile(folder.path("new/E.TXT")); });
  const std::vector<std::string> names = folder.names();
  std::vector<std::string> newNames;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path("new"))) {
    newNames.push_back(entry.path().filename().string());
  }
  setAppendOnly(folder.path("new"), false);
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(newFailure, std::nullopt);
  EXPECT_EQ(names, (std::vector<std::string>{"E.TXT", "new"}));
  EXPECT_EQ(contents(folder.path("E.TXT")), kResultRows);
  EXPECT_EQ(newNames, std::vector<std::string>{"E.TXT"});
  EXPECT_EQ(contents(folder.path("new/E.TXT")), kResultRows);
}

// A new file gets the permissions any new file gets (0666 less the umask).
TEST_F(FileChannelTest, NewFileHonoursTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    std::filesystem::remove(path("E.TXT"));
    const mode_t previous = ::umask(mask);
    writeResultFile(path("E.TXT"));
    ::umask(previous);
    struct stat info = {};
    ASSERT_EQ(::stat(path("E.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

// What getfacl says of `file`'s access ACL, entry by entry ("user::rw-", "user:nobody:rw-", ...).
std::string accessAcl(const std::string& file) {
  const std::string command = "getfacl --omit-header --absolute-names --numeric '" + file + "'";
  std::string text;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, out) != nullptr) {
      text += chunk;
    }
    ::pclose(out);
  }
  return text;
}

// A file with an access ACL keeps the whole ACL when it is replaced: the named user keeps their
// access and the owning group gains nothing from the mask. A file without one, in a folder whose
// default ACL would give the fresh file named entries, stays without one.
TEST_F(FileChannelTest, ReplacementKeepsTheOldAccessAcl) {
  if (std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0) {
    GTEST_SKIP() << "setfacl and getfacl are not installed (Debian's package acl)";
  }
  const std::string file = path("E.TXT");
  std::ofstream(file) << "old";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::string grant = "setfacl -m u:nobody:rw-,g::r--,m::rw-,o::--- '" + file + "'";
  if (std::system(grant.c_str()) != 0) {
    GTEST_SKIP() << "the file system of /tmp takes no ACLs";
  }
  const std::string withAcl = accessAcl(file);
  ASSERT_NE(withAcl.find("user:65534:rw-"), std::string::npos) << withAcl;
  writeResultFile(file);
  EXPECT_EQ(accessAcl(file), withAcl);
  EXPECT_EQ(contents(file), kResultRows);

  ASSERT_EQ(std::system(("setfacl -b '" + file + "'").c_str()), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const std::string withoutAcl = accessAcl(file);
  const std::string folder = path("");
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx '" + folder + "'").c_str()), 0);
  writeResultFile(file);
  EXPECT_EQ(accessAcl(file), withoutAcl);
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
    struct stat info = {};
    ASSERT_EQ(::stat(path("E.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(contents(path("E.TXT")), kResultRows);
  }
  ::umask(previous);
}

}  // namespace
}  // namespace varntess
