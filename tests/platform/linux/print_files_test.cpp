// The print channels' files on this machine's file system: real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
}

TEST_F(FileChannelTest, FileLinesHaveNoWidthLimitAndAFullBufferIsWrittenOut) {
  const std::string file = path("long.txt");
  PrintChannels io = channels();
  openForOutput(io, file, 2);
  selectFileChannel(io, 2);
  for (int i = 0; i < 60; ++i) {
    printItem(io, Real8{static_cast<double>(i)}, Sep::NextZone);
  }
  EXPECT_EQ(contents(file).size(), kFileBufferSize) << "one full buffer written out";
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

TEST_F(FileChannelTest, FullMediumIsReportedAtTheWriteOutAndTheFileIsClosed) {
  ASSERT_EQ(::symlink("/dev/full", path("E.TXT").c_str()), 0);
  PrintChannels io = channels();
  openForOutput(io, path("E.TXT"), 2);
  printRow(io, 83, -6, 61);
  EXPECT_EQ(failureOf([&] { closeFiles(io, {2}); }), Failure::DiskFull);
  EXPECT_FALSE(io.files[2].open);
}

}  // namespace
}  // namespace varntess
