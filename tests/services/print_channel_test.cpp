#include "services/print_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "services/run_error.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using Sep = ItemSeparator;

std::string rowText(const Screen& screen, int row) {
  return std::string(screenRow(screen, row));
}

std::string padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

using varntess::test_support::failureOf;

TEST(ConsoleZones, RowOfThreeNumbersTakesTheFirstThreeZones) {
  PrintChannels io;
  printItem(io, Real8{83}, Sep::NextZone);
  printItem(io, Real8{-6}, Sep::NextZone);
  printItem(io, Real8{61}, Sep::LineEnd);
  EXPECT_EQ(rowText(io.screen, 1), padded(" 83           -6             61 "));
  EXPECT_EQ(io.screen.stream, " 83           -6             61 \r\n");
  EXPECT_EQ(io.screen.row, 2);
  EXPECT_EQ(io.screen.column, 1);
}

TEST(ConsoleZones, AdjoinKeepsEachNumbersSignPositionAndTrailingSpace) {
  PrintChannels io;
  printItem(io, Real8{83}, Sep::Adjoin);
  printItem(io, Real8{-6}, Sep::Adjoin);
  printItem(io, Real8{61}, Sep::LineEnd);
  EXPECT_EQ(io.screen.stream, " 83 -6  61 \r\n");
}

// Where the next item starts after an item whose last character is in a given column.
TEST(ConsoleZones, NextZoneFromEachInterestingColumn) {
  struct Case {
    int lastColumn;
    int nextRow;
    int nextColumn;
  };
  const Case cases[] = {
      {14, 1, 29},  // already on a zone start: on to the following one
      {15, 1, 29}, {28, 1, 43},
      {55, 1, 57}, {56, 2, 1},  // 56 and later: no whole zone left, the line ends
      {57, 2, 1},  {80, 2, 1},
  };
  for (const Case& c : cases) {
    PrintChannels io;
    printItem(io, std::string(static_cast<std::size_t>(c.lastColumn), 'x'), Sep::NextZone);
    EXPECT_EQ(io.screen.row, c.nextRow) << "after column " << c.lastColumn;
    EXPECT_EQ(io.screen.column, c.nextColumn) << "after column " << c.lastColumn;
  }
}

TEST(ConsoleFit, ItemThatDoesNotFitStartsANewLineUnlessTheLineIsEmpty) {
  PrintChannels io;
  printItem(io, std::string(69, 'a'), Sep::Adjoin);          // cursor at column 70
  printItem(io, Real8{123456789012345678.0}, Sep::LineEnd);  // 22 characters, 11 columns left
  EXPECT_EQ(rowText(io.screen, 1), padded(std::string(69, 'a')));
  EXPECT_EQ(rowText(io.screen, 2), padded(" 1.234567890123457D+17 "));

  PrintChannels fits;
  printItem(fits, std::string(69, 'a'), Sep::Adjoin);
  printItem(fits, std::string(11, 'b'), Sep::Adjoin);  // exactly fills columns 70 to 80
  EXPECT_EQ(fits.screen.row, 1);
  EXPECT_EQ(fits.screen.column, 81);

  PrintChannels empty;
  printItem(empty, std::string(90, 'c'), Sep::LineEnd);  // too long, but the line is empty
  EXPECT_EQ(rowText(empty.screen, 1), padded(std::string(80, 'c')));
  EXPECT_EQ(rowText(empty.screen, 2), padded(std::string(10, 'c')));
}

TEST(ConsoleWrap, FullLineAndLineEndOccupyOneRowAndColumn81WrapsOnTheNextCharacter) {
  PrintChannels io;
  printItem(io, std::string(80, 'x'), Sep::LineEnd);
  EXPECT_EQ(io.screen.row, 2);
  printItem(io, std::string(80, 'y'), Sep::Adjoin);
  EXPECT_EQ(io.screen.column, 81);
  EXPECT_EQ(io.screen.row, 2);
  consoleWrite(io.screen, 'z');
  EXPECT_EQ(io.screen.row, 3);
  EXPECT_EQ(io.screen.column, 2);
  EXPECT_EQ(io.screen.stream, std::string(80, 'x') + "\r\n" + std::string(80, 'y') + "\r\nz");
}

TEST(ConsoleScroll, LineEndOnRow24ScrollsThePrintAreaAndLeavesRow25Alone) {
  PrintChannels io;
  io.screen.cells[kScreenRows - 1].fill('#');  // row 25 is never printed on; mark it
  for (int line = 1; line <= 30; ++line) {
    printItem(io, "line " + std::to_string(line), Sep::LineEnd);
  }
  EXPECT_EQ(io.screen.row, 24);
  EXPECT_EQ(io.screen.column, 1);
  EXPECT_EQ(rowText(io.screen, 1), padded("line 8"));
  EXPECT_EQ(rowText(io.screen, 23), padded("line 30"));
  EXPECT_EQ(rowText(io.screen, 24), padded(""));
  EXPECT_EQ(rowText(io.screen, 25), std::string(80, '#'));
}

TEST(ConsoleText, TextAfterA39CharacterTextStartsInColumn40) {
  PrintChannels io;
  printItem(io, std::string(39, '.'), Sep::Adjoin);
  printItem(io, "T", Sep::LineEnd);
  EXPECT_EQ(rowText(io.screen, 1)[39], 'T');
}

TEST(ClearScreen, BlanksEveryRowAndHomesTheCursor) {
  PrintChannels io;
  printItem(io, "abc", Sep::LineEnd);
  io.screen.cells[24].fill('#');
  clearScreenModel(io.screen);
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(rowText(io.screen, row), padded("")) << row;
  }
  EXPECT_EQ(io.screen.row, 1);
  EXPECT_EQ(io.screen.column, 1);
}

TEST(TextOperations, SubstringCutsAtTheEndAndRefusesBadArguments) {
  EXPECT_EQ(substring(numberToText(Real8{1111111}), 2, 7), "1111111");
  EXPECT_EQ(substring("x", 2, 7), "");
  EXPECT_EQ(substring("abcdef", 3, 2), "cd");
  EXPECT_EQ(substring("abcdef", 5, 0), "");
  EXPECT_EQ(failureOf([] { substring("abc", 0, 1); }), Failure::IllegalFunctionCall);
  EXPECT_EQ(failureOf([] { substring("abc", 1, -1); }), Failure::IllegalFunctionCall);
  EXPECT_EQ(numberToText(Real8{-6}), "-6");
  std::string variable = "old";
  assignText(variable, "new");
  EXPECT_EQ(variable, "new");
}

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
  std::filesystem::path dir_;
};

TEST_F(FileChannelTest, MatrixRowsAreZonedLinesOf34BytesAndReplaceAnOlderLongerFile) {
  const std::string file = path("E.TXT");
  std::ofstream(file) << std::string(5000, 'z');
  PrintChannels io;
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
  PrintChannels io;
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
  PrintChannels io;
  openForOutput(io, file, 2);
  EXPECT_EQ(contents(file), "old contents") << "cut only at the first write-out";
  closeFiles(io, {2});
  EXPECT_EQ(contents(file), "");
}

TEST_F(FileChannelTest, FileNumberRules) {
  PrintChannels io;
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
  PrintChannels io;
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("missing/E.TXT"), 2); }), Failure::PathNotFound);
  EXPECT_EQ(failureOf([&] { openForOutput(io, path("adir"), 2); }), Failure::PathFileAccessError);
  EXPECT_FALSE(io.files[2].open);
}

TEST_F(FileChannelTest, FullMediumIsReportedAtTheWriteOutAndTheFileIsClosed) {
  ASSERT_EQ(::symlink("/dev/full", path("E.TXT").c_str()), 0);
  PrintChannels io;
  openForOutput(io, path("E.TXT"), 2);
  printRow(io, 83, -6, 61);
  EXPECT_EQ(failureOf([&] { closeFiles(io, {2}); }), Failure::DiskFull);
  EXPECT_FALSE(io.files[2].open);
}

}  // namespace
}  // namespace varntess
