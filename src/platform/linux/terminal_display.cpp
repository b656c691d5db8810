#include "platform/linux/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/linux/terminal_guard.h"
#include "services/screen.h"

namespace varntess::platform {

namespace {

constexpr int kOutputFd = STDOUT_FILENO;

bool gCursesActive = false;
SCREEN* gCursesScreen = nullptr;
// The terminal keeps the program's screen apart (an alternate screen): the final screen is
// written again once it is left.
bool gReprintAfterCurses = false;

bool hasCapability(const char* name) {
  char* text = ::tigetstr(name);
  return text != nullptr && text != reinterpret_cast<char*>(-1) && text[0] != '\0';
}

void appendCapability(std::string& bytes, const char* name) {
  if (hasCapability(name)) {
    bytes += ::tigetstr(name);
  }
}

// Whether curses can drive the terminal on standard output: it must be known and able to place
// the cursor. Also hands the guard the bytes that leave its screen, for the signal handlers.
bool terminalCanShowScreen() {
  int setupResult = 0;
  if (::setupterm(nullptr, kOutputFd, &setupResult) != OK) {
    return false;
  }
  const bool usable = hasCapability("cup") && ::tigetflag("hc") <= 0;
  if (usable) {
    std::string leave;
    appendCapability(leave, "sgr0");
    appendCapability(leave, "cnorm");
    appendCapability(leave, "rmcup");
    setLeaveScreenSequence(leave.data(), leave.size());
    std::string enter;
    appendCapability(enter, "smcup");
    setEnterScreenSequence(enter.data(), enter.size());
    gReprintAfterCurses = hasCapability("smcup");
  }
  ::del_curterm(cur_term);
  return usable;
}

void followTerminalSize() {
  winsize size{};
  if (::ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    ::resize_term(size.ws_row, size.ws_col);
    ::clearok(curscr, TRUE);
  }
}

}  // namespace

bool startTerminalDisplay() {
  if (!terminalCanShowScreen()) {
    return false;
  }
  // The size comes from the terminal itself: LINES and COLUMNS left in the environment by a shell
  // or another terminal are stale as soon as the window changes.
  ::use_env(TRUE);
  ::use_tioctl(TRUE);
  SCREEN* screen = ::newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    return false;
  }
  gCursesScreen = screen;
  gCursesActive = true;
  noteScreenShown(true);
  ::raw();
  ::noecho();
  ::nonl();
  ::typeahead(-1);  // keys waiting must not hold back the screen updates
  ::intrflush(stdscr, FALSE);
  ::scrollok(stdscr, FALSE);
  ::leaveok(stdscr, FALSE);
  return true;
}

bool terminalDisplayActive() {
  return gCursesActive;
}

void keepModesForDisplay() {
  if (gCursesActive) {
    ::def_prog_mode();
  }
}

void drawScreen(const Screen& screen, bool whole) {
  followTerminalSize();
  if (whole) {
    ::clearok(curscr, TRUE);  // what the terminal shows is unknown: clear it and draw every cell
  }
  const int shownRows = std::min(kScreenRows, LINES);
  const int shownColumns = std::min(kScreenColumns, COLS);
  std::array<char, kScreenColumns> text{};
  for (int row = 0; row < shownRows; ++row) {
    const auto& cells = screen.cells[static_cast<std::size_t>(row)];
    for (int col = 0; col < shownColumns; ++col) {
      text[static_cast<std::size_t>(col)] = shownCharacter(cells[static_cast<std::size_t>(col)]);
    }
    // The bottom-right cell of the terminal is written even though the cursor cannot move on.
    mvaddnstr(row, 0, text.data(), shownColumns);
  }
  const int cursorRow = std::clamp(screen.row, 1, std::max(shownRows, 1)) - 1;
  const int cursorColumn =
      std::clamp(screen.column, 1, std::max(std::min(kScreenColumns, shownColumns), 1)) - 1;
  move(cursorRow, cursorColumn);
  refresh();
}

void stopTerminalDisplay(const Screen& screen) {
  if (!gCursesActive) {
    return;
  }
  ::endwin();
  noteScreenShown(false);
  gCursesActive = false;
  ::delscreen(gCursesScreen);
  gCursesScreen = nullptr;
  restoreTerminalModes();
  if (gReprintAfterCurses) {
    const std::string text = finalScreenText(screen);
    writeAllBytes(kOutputFd, text.data(), text.size());
  }
}

void leaveTerminalDisplayAtExit() {
  if (gCursesActive) {
    ::endwin();
    noteScreenShown(false);
    gCursesActive = false;
  }
}

}  // namespace varntess::platform
