/*
 * Checks the closing screen and the result file on in-memory channels, with no real terminal or
 * disk. The layout table is tested first on its own; then the same fixed matrix goes through the
 * screen printer and the file writer, and the bytes each leaves behind are compared with stored
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/main_sequence.h"
#include "support/fixed_run_text.h"
#include "support/memory_machine.h"
#include "support/test_support.h"

namespace varntess {
namespace {

using varntess::test_support::kClosingScreenLines;
using varntess::test_support::kResultFileBytes;

// Sets the matrix alone and runs no calculation, so the output under test depends on nothing else.
ProgramVariables withFixedMatrix() {
  ProgramVariables v;
  v.fixedMatrix = varntess::test_support::varnholmTesse();
  return v;
}

// Each atomic number stands right-aligned in its group's two columns (100 to 103 take three).
TEST(ClosingLayout, LinesHaveTheirLengthsAndNumbersStandInTheirGroupsColumns) {
  const std::size_t lengths[] = {60, 39, 39, 39, 36, 55, 47, 32, 35};
  // The loop is bounded by the layout, so a line added there needs its entry in lengths too.
  for (std::size_t i = 0; i < kClosingLayout.size(); ++i) {
    EXPECT_EQ(kClosingLayout[i].size(), lengths[i]) << "line " << i + 1;
  }
  struct Place {
    std::size_t line;
    int lastColumn;
    std::string_view number;
  };
  const Place places[] = {
      {1, 2, "1"},   {1, 36, "2"},  {2, 2, "3"},   {2, 26, "5"}, {2, 36, "10"},  {3, 26, "13"},
      {4, 2, "19"},  {4, 36, "36"}, {5, 36, "54"}, {6, 4, "56"}, {6, 6, "71"},   {6, 36, "86"},
      {7, 7, "103"}, {8, 6, "57"},  {8, 32, "70"}, {9, 6, "89"}, {9, 29, "100"}, {9, 35, "102"},
  };
  for (const Place& p : places) {
    const std::string_view line = kClosingLayout[p.line - 1];
    // Columns count from 1 and substr from 0, so last column minus length is the start: "103"
    // ending in column 7 starts at index 4, column 5.
    const std::size_t first = static_cast<std::size_t>(p.lastColumn) - p.number.size();
    EXPECT_EQ(line.substr(first, p.number.size()), p.number) << "line " << p.line;
  }
  EXPECT_EQ(kClosingLayout[0].substr(39), "Varnholm-Tesse Matrix");
  EXPECT_EQ(kClosingLayout[5].substr(39), "PRESS ANY KEY TO");
  EXPECT_EQ(kClosingLayout[6].substr(39), "CONTINUE");
}

TEST(ClosingScreen, MatrixRowsFollowTheLayoutFromColumn40) {
  PrintChannels io;
  printClosingScreen(withFixedMatrix(), io);
  EXPECT_EQ(io.screen.stream, kClosingScreenLines);
  EXPECT_EQ(io.screen.row, 10);
}

TEST(ResultFile, HoldsTheMatrixAs102BytesInTheWorkingDirectory) {
  test_support::MemoryMachine machine;
  PrintChannels io;
  // io only points to machine, which must be attached before the write and outlive it.
  io.machine = &machine;
  writeResultFile(withFixedMatrix(), io);
  // A name without a directory: the file is made in the working directory.
  EXPECT_EQ(machine.openedNames, std::vector<std::string>{"E.TXT"});
  EXPECT_EQ(machine.files["E.TXT"], kResultFileBytes);
  EXPECT_EQ(machine.files["E.TXT"].size(), 102u);
  EXPECT_FALSE(io.files[2].open);
  EXPECT_EQ(io.screen.stream, "");
}

}  // namespace
}  // namespace varntess
