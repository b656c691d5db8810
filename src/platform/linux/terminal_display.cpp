#include "platform/linux/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/linux/terminal_modes.h"
#include "platform/linux/write_all.h"
#include "services/screen.h"

namespace varntess::platform {

namespace {

constexpr int kOutputFd = STDOUT_FILENO;

bool hasCapability(const char* name) {
  char* text = ::tigetstr(name);
  return text != nullptr && text != reinterpret_cast<char*>(-1) && text[0] != '\0';
}

void appendCapability(std::string& bytes, const char* name) {
  if (hasCapability(name)) {
    bytes += ::tigetstr(name);
  }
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

// Whether curses can drive the terminal on standard output: it must be known and able to place
// the cursor. Also hands the terminal modes the bytes that leave its screen, for the signal
// handlers.
bool TerminalDisplay::terminalCanShowScreen() {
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
    reprintAfterLeaving_ = hasCapability("smcup");
  }
  ::del_curterm(cur_term);
  return usable;
}

bool TerminalDisplay::start() {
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
  cursesScreen_ = screen;
  active_ = true;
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

void TerminalDisplay::keepModes() {
  if (active_) {
    ::def_prog_mode();
  }
}

void TerminalDisplay::draw(const Screen& screen, bool whole) {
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

void TerminalDisplay::stop(const Screen& screen) {
  if (!active_) {
    return;
  }
  ::endwin();
  noteScreenShown(false);
  active_ = false;
  ::delscreen(cursesScreen_);
  cursesScreen_ = nullptr;
  restoreTerminalModes();
  if (reprintAfterLeaving_) {
    const std::string text = finalScreenText(screen);
    writeAllBytes(kOutputFd, text.data(), text.size());
  }
}

void TerminalDisplay::leaveAtExit() {
  if (active_) {
    ::endwin();
    noteScreenShown(false);
    active_ = false;
  }
}

}  // namespace varntess::platform
