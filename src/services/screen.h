#pragma once

#include <array>
#include <string>
#include <string_view>

// The console: an 80x25 text screen. Printing uses rows 1 to 24 and scrolls them; the cursor
// column runs 1 to 81, where 81 means column 80 has just been written and the line has not yet
// wrapped. Everything written is also kept as the bytes of the console as an output stream (a
// line end is CR LF), which the display takes when standard output is not a terminal.
namespace varntess {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kPrintRows = 24;  // row 25 is never printed on or scrolled

using ScreenCells = std::array<std::array<char, kScreenColumns>, kScreenRows>;

struct Screen {
  ScreenCells cells = blankCells();
  int row = 1;
  int column = 1;
  std::string stream;  // bytes printed and not yet taken by the display

  static constexpr ScreenCells blankCells() {
    ScreenCells blank{};
    for (auto& line : blank) {
      line.fill(' ');
    }
    return blank;
  }
};

// Text of one screen row, 1 to 25, all 80 columns.
std::string_view screenRow(const Screen& screen, int row);

void clearScreenModel(Screen& screen);
void consoleWrite(Screen& screen, char ch);
void consoleLineEnd(Screen& screen);
// Text onto the console: each LF is a line end, CR is left out.
void consoleText(Screen& screen, std::string_view text);

// What a terminal shows for a cell: printable ASCII as it is, anything else as a space.
char shownCharacter(char cell);

// The screen as lines of text, for a terminal's own scrollback once the program's screen is gone:
// rows 1 to 24 up to the last one that is not blank, each without its trailing spaces and ended
// by LF.
std::string finalScreenText(const Screen& screen);

}  // namespace varntess
