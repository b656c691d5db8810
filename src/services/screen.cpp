/*
 * Keeps a text screen as a grid of cells and, beside it, the same output as a stream of bytes.
 * Text enters at the cursor, and a line end moves the cursor down or scrolls. Cells hold the bytes
 * as written; they are filtered to printable characters only when the final text is made. Rows and
 * columns count from 1, so a cell's index is one less.
 */
#include "services/screen.h"

#include <cstddef>

#include "services/assert.h"

namespace varntess {

namespace {

// Going upward in ascending order copies each row before it is overwritten. Index 23, the last
// print row, is blanked; index 24 is not touched.
void scrollPrintArea(Screen& screen) {
  for (int row = 1; row < kPrintRows; ++row) {
    screen.cells[static_cast<std::size_t>(row - 1)] = screen.cells[static_cast<std::size_t>(row)];
  }
  screen.cells[kPrintRows - 1].fill(' ');
}

std::string shownRow(const Screen& screen, int row) {
  std::string text(screenRow(screen, row));
  for (char& ch : text) {
    ch = shownCharacter(ch);
  }
  return text;
}

}  // namespace

std::string_view screenRow(const Screen& screen, int row) {
  VARNTESS_ASSERT(row >= 1 && row <= kScreenRows, "a screen row is 1 to 25");
  const auto& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  return std::string_view(cells.data(), cells.size());
}

// Leaves stream alone, so bytes the display has not yet taken survive a clear.
void clearScreenModel(Screen& screen) {
  screen.cells = Screen::blankCells();
  screen.row = 1;
  screen.column = 1;
}

void consoleWrite(Screen& screen, char ch) {
  // The wrap waits for the next character: after 80 characters the column is 81, and an LF then
  // ends the line once, not twice.
  if (screen.column > kScreenColumns) {
    consoleLineEnd(screen);
  }
  screen.cells[static_cast<std::size_t>(screen.row - 1)]
              [static_cast<std::size_t>(screen.column - 1)] = ch;
  ++screen.column;
  screen.stream += ch;
}

void consoleLineEnd(Screen& screen) {
  screen.stream += "\r\n";
  screen.column = 1;
  if (screen.row == kPrintRows) {
    scrollPrintArea(screen);
  } else {
    ++screen.row;
  }
}

void consoleText(Screen& screen, std::string_view text) {
  for (char ch : text) {
    if (ch == '\n') {
      consoleLineEnd(screen);
    } else if (ch != '\r') {
      consoleWrite(screen, ch);
    }
  }
}

char shownCharacter(char cell) {
  const auto code = static_cast<unsigned char>(cell);
  return code >= 32 && code < 127 ? cell : ' ';
}

std::string finalScreenText(const Screen& screen) {
  int lastRow = 0;
  for (int row = 1; row <= kPrintRows; ++row) {
    if (shownRow(screen, row).find_first_not_of(' ') != std::string::npos) {
      lastRow = row;
    }
  }
  std::string text;
  for (int row = 1; row <= lastRow; ++row) {
    std::string line = shownRow(screen, row);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased
    // and just its LF remains.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace varntess
