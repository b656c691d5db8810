#include "platform/console.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "services/key_translation.h"

namespace varntess::platform {

// Stops the speaker at once; called from the handlers below, so it must be safe in a signal
// handler. The sound layer defines it; this empty fallback keeps a build without one linking.
void silenceSoundNow();
__attribute__((weak)) void silenceSoundNow() {}

namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;
constexpr int kErrorFd = STDERR_FILENO;
constexpr int kPollPauseMs = 10;
// How long the rest of an escape sequence may take to arrive before what came is taken as it
// stands (a lone ESC then is the Esc key). A terminal sends a whole sequence in one write.
constexpr int kSequenceWaitMs = 25;
constexpr std::size_t kMostPendingInputBytes = 4096;
constexpr int kStalledOutputMs = 5000;

// What the terminal was like before the run, and what the run has changed. The parts that the
// signal handlers use are plain data written before the handlers are armed.
struct ConsoleState {
  bool started = false;
  ConsoleKind kind;
  bool curses_active = false;
  SCREEN* curses_screen = nullptr;
  bool reprint_after_curses =
      false;                  // the terminal keeps the program's screen apart (alternate screen)
  std::string pending_input;  // bytes read from the terminal, not yet taken as keys
  bool input_gone = false;    // the terminal hung up
};

ConsoleState console;

// Read by the signal handlers.
termios saved_input_modes{};
termios saved_output_modes{};
volatile sig_atomic_t input_modes_saved = 0;
volatile sig_atomic_t output_modes_saved = 0;
volatile sig_atomic_t curses_shown = 0;
std::array<char, 256>
    leave_screen_sequence{};  // attributes off, cursor shown, alternate screen left
std::size_t leave_screen_length = 0;

constexpr std::array<int, 11> kEndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGSEGV,
                                                SIGBUS,  SIGFPE, SIGILL, SIGABRT, SIGXCPU};
std::array<struct sigaction, kEndingSignals.size()> previous_actions{};
bool handlers_installed = false;
bool exit_hook_registered = false;

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Puts the terminal modes back and leaves the curses screen with nothing but write(2) and
// tcsetattr, so that a signal handler may do it.
void restoreTerminalModes() {
  if (curses_shown != 0) {
    curses_shown = 0;
    writeAll(kOutputFd, leave_screen_sequence.data(), leave_screen_length);
  }
  if (output_modes_saved != 0) {
    output_modes_saved = 0;
    ::tcsetattr(kOutputFd, TCSADRAIN, &saved_output_modes);
  }
  if (input_modes_saved != 0) {
    input_modes_saved = 0;
    ::tcsetattr(kInputFd, TCSADRAIN, &saved_input_modes);
  }
}

// Every signal that ends the process: silence, terminal back, then the signal's own default
// action (a core dump, or the quiet end of a broken pipe), as if no handler had been there.
extern "C" void onEndingSignal(int signal_number) {
  const int saved_errno = errno;
  silenceSoundNow();
  restoreTerminalModes();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t this_signal;
  sigemptyset(&this_signal);
  sigaddset(&this_signal, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
  ::raise(signal_number);
  // A fault raised by the hardware comes back on return, now with the default action.
  errno = saved_errno;
}

void installSignalHandlers() {
  if (handlers_installed) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  action.sa_flags = 0;
  for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
    ::sigaction(kEndingSignals[index], &action, &previous_actions[index]);
  }
  handlers_installed = true;
}

void removeSignalHandlers() {
  if (!handlers_installed) {
    return;
  }
  for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
    ::sigaction(kEndingSignals[index], &previous_actions[index], nullptr);
  }
  handlers_installed = false;
}

// An exit that skips stopConsole (a library calling exit) still gives the terminal back.
void restoreAtExit() {
  if (console.curses_active) {
    ::endwin();
    curses_shown = 0;
    console.curses_active = false;
  }
  restoreTerminalModes();
}

// Library chatter on standard error (the sound system's, say) would land in the middle of the
// screen: when standard error is the terminal, it goes nowhere for the rest of the process.
void silenceErrorOutput() {
  if (::isatty(kErrorFd) == 0) {
    return;
  }
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, kErrorFd);
    ::close(null_fd);
  }
}

void appendCapability(const char* name) {
  char* text = ::tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
    return;
  }
  const std::size_t length = std::strlen(text);
  if (leave_screen_length + length <= leave_screen_sequence.size()) {
    std::memcpy(leave_screen_sequence.data() + leave_screen_length, text, length);
    leave_screen_length += length;
  }
}

bool hasCapability(const char* name) {
  char* text = ::tigetstr(name);
  return text != nullptr && text != reinterpret_cast<char*>(-1) && text[0] != '\0';
}

// Whether curses can drive the terminal on standard output: it must be known and able to place
// the cursor. Also takes the strings that leave its screen, for the signal handlers.
bool terminalCanShowScreen() {
  int setup_result = 0;
  if (::setupterm(nullptr, kOutputFd, &setup_result) != OK) {
    return false;
  }
  const bool usable = hasCapability("cup") && ::tigetflag("hc") <= 0;
  if (usable) {
    leave_screen_length = 0;
    appendCapability("sgr0");
    appendCapability("cnorm");
    appendCapability("rmcup");
    console.reprint_after_curses = hasCapability("smcup");
  }
  ::del_curterm(cur_term);
  return usable;
}

bool startCurses() {
  if (!terminalCanShowScreen()) {
    return false;
  }
  SCREEN* screen = ::newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    return false;
  }
  console.curses_screen = screen;
  console.curses_active = true;
  curses_shown = 1;
  ::raw();
  ::noecho();
  ::nonl();
  ::typeahead(-1);  // keys waiting must not hold back the screen updates
  ::intrflush(stdscr, FALSE);
  ::scrollok(stdscr, FALSE);
  ::leaveok(stdscr, FALSE);
  return true;
}

// Keys arrive byte by byte as typed: no line editing, no echo, and Ctrl-C, Ctrl-\, Ctrl-Z,
// Ctrl-S and Ctrl-Q are characters rather than signals or flow control.
void setRawInput() {
  termios modes = saved_input_modes;
  modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | ECHONL | IEXTEN));
  modes.c_iflag &=
      static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(kInputFd, TCSADRAIN, &modes);
}

char displayedCharacter(char cell) {
  const auto code = static_cast<unsigned char>(cell);
  return code >= 32 && code < 127 ? cell : ' ';
}

void followTerminalSize() {
  winsize size{};
  if (::ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    ::resize_term(size.ws_row, size.ws_col);
    ::clearok(curscr, TRUE);
  }
}

void drawScreen(const Screen& screen) {
  followTerminalSize();
  const int shown_rows = std::min(kScreenRows, LINES);
  const int shown_columns = std::min(kScreenColumns, COLS);
  std::array<char, kScreenColumns> text{};
  for (int row = 0; row < shown_rows; ++row) {
    const auto& cells = screen.cells[static_cast<std::size_t>(row)];
    for (int col = 0; col < shown_columns; ++col) {
      text[static_cast<std::size_t>(col)] =
          displayedCharacter(cells[static_cast<std::size_t>(col)]);
    }
    // The bottom-right cell of the terminal is written even though the cursor cannot move on.
    mvaddnstr(row, 0, text.data(), shown_columns);
  }
  const int cursor_row = std::clamp(screen.row, 1, std::max(shown_rows, 1)) - 1;
  const int cursor_column =
      std::clamp(screen.column, 1, std::max(std::min(kScreenColumns, shown_columns), 1)) - 1;
  move(cursor_row, cursor_column);
  refresh();
}

// A write to a closed pipe ends the run at once and quietly, as the default action of SIGPIPE
// does, also where that signal has been ignored.
[[noreturn]] void endOnBrokenPipe() {
  silenceSoundNow();
  restoreTerminalModes();
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  ::raise(SIGPIPE);
  ::_exit(141);
}

// Waits a bounded time for room on standard output; a reader that stalls longer loses the rest.
bool waitUntilWritable() {
  pollfd output{kOutputFd, POLLOUT, 0};
  int result = 0;
  do {
    result = ::poll(&output, 1, kStalledOutputMs);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (output.revents & POLLOUT) != 0;
}

void writeStream(std::string& stream) {
  const char* bytes = stream.data();
  std::size_t length = stream.size();
  while (length > 0) {
    const ssize_t written = ::write(kOutputFd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EPIPE) {
        endOnBrokenPipe();
      }
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable()) {
        continue;  // standard output was left non-blocking by someone else
      }
      break;  // output that cannot be written is lost, as on a full device
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  stream.clear();
}

// A pipe or socket on standard output whose reader goes away ends the run at once, also while the
// run is not writing (during the tunes and the key wait), as a write would. A pipe reports an error
// on its writing end as soon as it has no reader, so the watch blocks in poll without spinning.
void watchForVanishedReader() {
  struct stat output {};
  if (::fstat(kOutputFd, &output) != 0 || !(S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode))) {
    return;
  }
  std::thread([] {
    pollfd watched{kOutputFd, 0, 0};
    for (;;) {
      const int result = ::poll(&watched, 1, -1);
      if (result > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0) {
        endOnBrokenPipe();
      }
      if (result < 0 && errno != EINTR) {
        return;
      }
      if (result > 0 && (watched.revents & POLLNVAL) != 0) {
        return;
      }
    }
  }).detach();
}

bool waitForInput(int timeout_ms) {
  pollfd input{kInputFd, POLLIN, 0};
  int result = 0;
  do {
    result = ::poll(&input, 1, timeout_ms);
  } while (result < 0 && errno == EINTR);
  return result > 0 && (input.revents & POLLIN) != 0;
}

// Moves what the terminal has already sent into pending_input, without waiting.
void readAvailableInput() {
  std::array<char, 256> bytes{};
  while (console.pending_input.size() < kMostPendingInputBytes && waitForInput(0)) {
    const ssize_t count = ::read(kInputFd, bytes.data(), bytes.size());
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      // The terminal has hung up: no key can come any more.
      console.input_gone = true;
      return;
    }
    if (count < 0) {
      return;
    }
    console.pending_input.append(bytes.data(), static_cast<std::size_t>(count));
  }
}

void sleepMs(int duration_ms) {
  timespec pause{0, static_cast<long>(duration_ms) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

long monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000L + now.tv_nsec / 1000000L;
}

std::string rowText(const Screen& screen, int row) {
  const auto& cells = screen.cells[static_cast<std::size_t>(row - 1)];
  std::string text(cells.begin(), cells.end());
  std::transform(text.begin(), text.end(), text.begin(), displayedCharacter);
  return text;
}

// The screen as lines of text, for the terminal's own scrollback once the curses screen is gone.
void writeFinalScreenText(const Screen& screen) {
  int last_row = 0;
  for (int row = 1; row <= kPrintRows; ++row) {
    if (rowText(screen, row).find_first_not_of(' ') != std::string::npos) {
      last_row = row;
    }
  }
  std::string text;
  for (int row = 1; row <= last_row; ++row) {
    std::string line = rowText(screen, row);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  writeAll(kOutputFd, text.data(), text.size());
}

}  // namespace

ConsoleKind startConsole() {
  if (console.started) {
    return console.kind;
  }
  console.kind.inputIsTerminal = ::isatty(kInputFd) != 0;
  console.kind.outputIsTerminal = ::isatty(kOutputFd) != 0;
  silenceErrorOutput();

  if (console.kind.inputIsTerminal && ::tcgetattr(kInputFd, &saved_input_modes) == 0) {
    input_modes_saved = 1;
  }
  if (console.kind.outputIsTerminal && ::tcgetattr(kOutputFd, &saved_output_modes) == 0) {
    output_modes_saved = 1;
  }
  installSignalHandlers();
  if (!exit_hook_registered) {
    std::atexit(restoreAtExit);
    exit_hook_registered = true;
  }

  if (console.kind.outputIsTerminal) {
    startCurses();
  } else {
    watchForVanishedReader();
  }
  if (input_modes_saved != 0) {
    setRawInput();
    if (console.curses_active) {
      ::def_prog_mode();  // the raw keyboard is the mode curses returns to
    }
  }
  console.pending_input.clear();
  console.started = true;
  return console.kind;
}

void showConsole(Screen& screen) {
  if (!console.started) {
    return;
  }
  if (console.curses_active) {
    drawScreen(screen);
    screen.stream.clear();  // the screen shows it; the bytes are of no further use
    return;
  }
  writeStream(screen.stream);
}

void stopConsole(const Screen& screen) {
  if (!console.started) {
    return;
  }
  console.started = false;
  if (console.curses_active) {
    ::endwin();
    curses_shown = 0;
    console.curses_active = false;
    ::delscreen(console.curses_screen);
    console.curses_screen = nullptr;
    restoreTerminalModes();
    if (console.reprint_after_curses) {
      writeFinalScreenText(screen);
    }
  }
  restoreTerminalModes();
  removeSignalHandlers();
  console.pending_input.clear();
}

std::string pollConsoleKey() {
  if (!console.started || !console.kind.inputIsTerminal) {
    return {};
  }
  readAvailableInput();
  if (console.pending_input.empty()) {
    return {};
  }
  KeyScanResult result = translateKey(console.pending_input, true);
  const long deadline_ms = monotonicMs() + kSequenceWaitMs;
  while (result.scan == KeyScan::NeedMore) {
    const long remaining_ms = deadline_ms - monotonicMs();
    if (remaining_ms > 0 && waitForInput(static_cast<int>(remaining_ms))) {
      readAvailableInput();
      result = translateKey(console.pending_input, true);
    } else {
      result = translateKey(console.pending_input, false);
    }
  }
  console.pending_input.erase(0, std::min(result.consumed_bytes, console.pending_input.size()));
  return result.key;
}

bool consoleInputGone() {
  return console.started && console.kind.inputIsTerminal && console.input_gone &&
         console.pending_input.empty();
}

void discardConsoleKeys() {
  console.pending_input.clear();
  if (console.started && console.kind.inputIsTerminal) {
    ::tcflush(kInputFd, TCIFLUSH);
  }
}

std::optional<char> readRedirectedByte() {
  char byte = 0;
  for (;;) {
    const ssize_t count = ::read(kInputFd, &byte, 1);
    if (count == 1) {
      return byte;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    return std::nullopt;
  }
}

void waitBetweenPolls() {
  if (console.started && console.kind.inputIsTerminal) {
    // Wakes at once when a key comes; a hung-up terminal still gets the full pause.
    pollfd input{kInputFd, POLLIN, 0};
    if (::poll(&input, 1, kPollPauseMs) > 0 && (input.revents & POLLIN) != 0) {
      return;
    }
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
      return;
    }
  }
  sleepMs(kPollPauseMs);
}

}  // namespace varntess::platform
