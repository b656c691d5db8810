#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/main_sequence.h"

namespace varntess {
namespace {

ProgramVariables withFixedMatrix() {
  ProgramVariables v;
  const double rows[3][3] = {{83, -6, 61}, {-87, -70, 65}, {13, -81, 33}};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      v.fixedMatrix.at(i, j) = Real8{rows[i - 1][j - 1]};
    }
  }
  return v;
}

// Each atomic number stands right-aligned in its group's two columns (100 to 103 take three).
TEST(ClosingLayout, LinesHaveTheirLengthsAndNumbersStandInTheirGroupsColumns) {
  const std::size_t lengths[] = {60, 39, 39, 39, 36, 55, 47, 32, 35};
  for (std::size_t i = 0; i < closingLayout.size(); ++i) {
    EXPECT_EQ(closingLayout[i].size(), lengths[i]) << "line " << i + 1;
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
    const std::string_view line = closingLayout[p.line - 1];
    const std::size_t first = static_cast<std::size_t>(p.lastColumn) - p.number.size();
    EXPECT_EQ(line.substr(first, p.number.size()), p.number) << "line " << p.line;
  }
  EXPECT_EQ(closingLayout[0].substr(39), "Varnholm-Tesse Matrix");
  EXPECT_EQ(closingLayout[5].substr(39), "PRESS ANY KEY TO");
  EXPECT_EQ(closingLayout[6].substr(39), "CONTINUE");
}

TEST(ClosingScreen, MatrixRowsFollowTheLayoutFromColumn40) {
  PrintChannels io;
  printClosingScreen(withFixedMatrix(), io);
  EXPECT_EQ(io.screen.stream,
            " 1                                 2   Varnholm-Tesse Matrix\r\n"
            " 3 4                     5 6 7 8 910    83 -6  61 \r\n"
            "1112                    131415161718   -87 -70  65 \r\n"
            "192021222324252627282930313233343536    13 -81  33 \r\n"
            "373839404142434445464748495051525354\r\n"
            "555671727374757677787980818283848586   PRESS ANY KEY TO\r\n"
            "8788103                                CONTINUE\r\n"
            "    5758596061626364656667686970\r\n"
            "    8990919293949596979899100101102\r\n");
  EXPECT_EQ(io.screen.row, 10);
}

TEST(ResultFile, HoldsTheMatrixAs102BytesInTheWorkingDirectory) {
  char pattern[] = "/tmp/varntess-etxt-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  PrintChannels io;
  writeResultFile(withFixedMatrix(), io);
  std::filesystem::current_path(before);
  std::ifstream in(dir / "E.TXT", std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  EXPECT_EQ(contents.str(),
            " 83           -6             61 \r\n"
            "-87           -70            65 \r\n"
            " 13           -81            33 \r\n");
  EXPECT_EQ(contents.str().size(), 102u);
  EXPECT_FALSE(io.files[2].open);
  EXPECT_EQ(io.screen.stream, "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varntess
