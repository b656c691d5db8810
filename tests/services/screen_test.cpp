/*
 * Feeds text to the screen model and checks its raw byte stream, its cells and cursor, and the
 * trimmed text it leaves at the end. Rows and columns count from 1.
 */
#include "services/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/assert_failure.h"

namespace varntess {
namespace {

TEST(ScreenText, LineFeedsEndLinesAndCarriageReturnsAreLeftOut) {
  Screen screen;
  consoleText(screen, "\r\nab\r\ncd");
  EXPECT_EQ(screen.stream, "\r\nab\r\ncd");
  EXPECT_EQ(screenRow(screen, 2).substr(0, 3), "ab ");
  EXPECT_EQ(screenRow(screen, 3).substr(0, 3), "cd ");
  EXPECT_EQ(screen.row, 3);
  EXPECT_EQ(screen.column, 3);
}

TEST(ScreenText, OnlyPrintableAsciiIsShownAsItIs) {
  EXPECT_EQ(shownCharacter('A'), 'A');
  EXPECT_EQ(shownCharacter('~'), '~');
  EXPECT_EQ(shownCharacter(' '), ' ');
  EXPECT_EQ(shownCharacter('\0'), ' ');
  EXPECT_EQ(shownCharacter('\x7f'), ' ');
  EXPECT_EQ(shownCharacter('\x1b'), ' ');
  EXPECT_EQ(shownCharacter(static_cast<char>(0xE9)), ' ');
}

TEST(ScreenText, RowsAreOneToTwentyFive) {
  // The range check on rows is an assertion, so there is nothing to catch in a build without them.
  if (!test_support::kAssertsChecked) {
    GTEST_SKIP() << "built without VARNTESS_ASSERTS";
  }
  const Screen screen;
  EXPECT_EQ(screenRow(screen, 25).size(), 80u);
  EXPECT_THROW(screenRow(screen, 0), test_support::AssertionFailure);
  EXPECT_THROW(screenRow(screen, 26), test_support::AssertionFailure);
}

TEST(FinalScreenText, RowsUpToTheLastNonBlankOneWithoutTrailingSpaces) {
  Screen screen;
  EXPECT_EQ(finalScreenText(screen), "") << "a blank screen leaves nothing";
  // The spaces after "title" are trimmed, the empty row between the texts stays, and the escape
  // byte becomes a blank that is trimmed too.
  consoleText(screen, "title  \n\n  indented\x1b\n");
  EXPECT_EQ(finalScreenText(screen), "title\n\n  indented\n");
  // Written straight into the cells, whose index counts from 0: kScreenRows - 1 is row 25.
  screen.cells[kScreenRows - 1].fill('x');
  EXPECT_EQ(finalScreenText(screen), "title\n\n  indented\n") << "row 25 is not printed on";
}

}  // namespace
}  // namespace varntess
