#include "platform/linux/terminal_display.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// curses is told the terminal's size up to the screen's 80x25, all that the display shows: a
// larger terminal is drawn in its top-left corner, and a huge one (65535x65535) costs curses no
// more memory or time than 80x25.
struct ShownSize {
  int rowCount = 0;
  int columnCount = 0;
};

// The terminal's size up to 80x25; none where the terminal does not tell it.
std::optional<ShownSize> shownTerminalSize() {
  winsize size{};
  if (::ioctl(kOutputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return ShownSize{std::min(static_cast<int>(size.ws_row), kScreenRows),
                   std::min(static_cast<int>(size.ws_col), kScreenColumns)};
}

// A resize that curses cannot make keeps the size it had; the terminal is cleared whole either
// way, as its contents are not known.
void followTerminalSize() {
  const std::optional<ShownSize> size = shownTerminalSize();
  if (size && (size->rowCount != LINES || size->columnCount != COLS)) {
    ::resize_term(size->rowCount, size->columnCount);
    ::clearok(curscr, TRUE);
  }
}

// A variable of the environment, put back as it was when this goes.
class EnvironmentValue {
 public:
  explicit EnvironmentValue(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) {
      before_ = value;
    }
  }
  ~EnvironmentValue() {
    if (before_) {
      ::setenv(name_, before_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;
  void set(const std::string& value) const { ::setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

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
  // or another terminal are stale as soon as the window changes. curses starts on the terminal's
  // size up to 80x25, as followTerminalSize keeps it: given to it in LINES and COLUMNS for its
  // start alone (no other thread runs yet to read the environment), and put back after.
  const std::optional<ShownSize> size = shownTerminalSize();
  const EnvironmentValue linesValue("LINES");
  const EnvironmentValue columnsValue("COLUMNS");
  if (size) {
    linesValue.set(std::to_string(size->rowCount));
    columnsValue.set(std::to_string(size->columnCount));
  }
  ::use_env(TRUE);
  ::use_tioctl(size ? FALSE : TRUE);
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
