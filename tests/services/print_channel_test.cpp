/*
 * Checks how printed items land on the screen model and in a file. An item passes through
 * PrintChannels, which changes the cells and the cursor and also appends the bytes to the screen's
 * stream, so tests look at either side. The separator given with an item decides where the next
 * one starts. Rows and columns count from 1, while the cells array counts from 0.
 */
#include "services/print_channel.h"

#include <gtest/gtest.h>

#include <string>

#include "services/run_error.h"
#include "support/memory_machine.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using Sep = ItemSeparator;

std::string rowText(const Screen& screen, int row) {
  return std::string(screenRow(screen, row));
}

// Row texts have the full screen width, so expected texts are filled with spaces. A text longer
// than a row would be cut here without notice.
std::string padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

using varntess::test_support::failureOf;

// Zones are 14 columns wide and start at 1, 15, 29, 43 and 57. The 83 takes four columns with its
// sign position and trailing space, and the gap up to column 15 goes into the stream as spaces.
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
    // A text of 14 characters leaves the cursor on column 15, itself a zone start, yet the next
    // item goes to 29.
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
  // The row does not change when column 80 is filled: the cursor waits at column 81.
  EXPECT_EQ(fits.screen.row, 1);
  EXPECT_EQ(fits.screen.column, 81);

  PrintChannels empty;
  // A new line would give this item no more room, so it starts here and wraps after 80 characters.
  printItem(empty, std::string(90, 'c'), Sep::LineEnd);  // too long, but the line is empty
  EXPECT_EQ(rowText(empty.screen, 1), padded(std::string(80, 'c')));
  EXPECT_EQ(rowText(empty.screen, 2), padded(std::string(10, 'c')));
}

// If the 80th character wrapped at once, the line end after it would leave a blank row. The wrap
// waits for the next character instead, and then puts its own line end in the stream before the z.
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
  // Marks row 25, which scrolling leaves alone but clearing must reach.
  io.screen.cells[24].fill('#');
  clearScreenModel(io.screen);
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(rowText(io.screen, row), padded("")) << row;
  }
  EXPECT_EQ(io.screen.row, 1);
  EXPECT_EQ(io.screen.column, 1);
}

// A write-out that fails gives the file up rather than closing it into place: the machine keeps
// what the name held, and the number is free again.
TEST(FileChannel, FailedWriteOutAbandonsTheFileAndKeepsTheOldContents) {
  test_support::MemoryMachine machine;
  machine.files["E.TXT"] = "old";
  machine.writeFailure = FileStatus::MediumFull;
  PrintChannels io;
  io.machine = &machine;
  openForOutput(io, "E.TXT", 2);
  selectFileChannel(io, 2);
  // Printing to the file does not fail yet; the failure comes out when the close writes the
  // contents.
  printItem(io, Real8{83}, ItemSeparator::LineEnd);
  EXPECT_EQ(failureOf([&] { closeFiles(io, {2}); }), Failure::DiskFull);
  EXPECT_EQ(machine.abandonedFiles, 1);
  EXPECT_EQ(machine.files["E.TXT"], "old");
  EXPECT_FALSE(io.files[2].open);
}

TEST(TextOperations, SubstringCutsAtTheEndAndRefusesBadArguments) {
  // The number's text starts with a blank sign position, so position 2 is the first digit.
  EXPECT_EQ(substring(numberToText(Real8{1111111}), 2, 7), "1111111");
  EXPECT_EQ(substring("x", 2, 7), "");
  EXPECT_EQ(substring("abcdef", 3, 2), "cd");
  EXPECT_EQ(substring("abcdef", 5, 0), "");
  EXPECT_EQ(failureOf([] { substring("abc", 0, 1); }), Failure::IllegalFunctionCall);
  EXPECT_EQ(failureOf([] { substring("abc", 1, -1); }), Failure::IllegalFunctionCall);
  EXPECT_EQ(numberToText(Real8{-6}), "-6");
}

}  // namespace
}  // namespace varntess
