#include "platform/linux/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/fd_wait.h"
#include "platform/linux/terminal_guard.h"

namespace varntess::platform {

namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kPollPauseMs = 10;
constexpr int kQuietInputMs = 100;
constexpr std::int64_t kLongestDiscardMs = 2000;

bool waitForInput(int timeoutMs) {
  return waitForDescriptor(kInputFd, POLLIN, timeoutMs);
}

void sleepMs(int durationMs) {
  timespec pause{0, static_cast<long>(durationMs) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

void setRawInput() {
  termios modes = savedInputModes();
  modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | ECHONL | IEXTEN));
  modes.c_iflag &=
      static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | PARMRK));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(kInputFd, TCSADRAIN, &modes);
}

bool readTerminalBytes(std::string& bytes, std::size_t mostBytes) {
  std::array<char, 256> chunk{};
  while (bytes.size() < mostBytes && waitForInput(0)) {
    const ssize_t count = ::read(kInputFd, chunk.data(), chunk.size());
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      return false;
    }
    if (count < 0) {
      return true;
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return true;
}

bool waitForTerminalBytes(int timeoutMs) {
  return waitForInput(timeoutMs);
}

void discardTerminalBytes() {
  ::tcflush(kInputFd, TCIFLUSH);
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
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Input left non-blocking by whoever made it: no byte yet is not its end.
      pollfd input{kInputFd, POLLIN, 0};
      ::poll(&input, 1, -1);
      continue;
    }
    return std::nullopt;
  }
}

void discardTypedAhead() {
  // A paste longer than the terminal's input buffer is still arriving while the buffer is read
  // out: read on until the terminal has been quiet a while, or a bounded time for a terminal
  // that never stops sending.
  std::array<char, 4096> chunk{};
  if (!waitForInput(0)) {
    ::tcflush(kInputFd, TCIFLUSH);
    return;
  }
  const std::int64_t giveUpMs = monotonicMs() + kLongestDiscardMs;
  while (waitForInput(0) || (monotonicMs() < giveUpMs && waitForInput(kQuietInputMs))) {
    const ssize_t count = ::read(kInputFd, chunk.data(), chunk.size());
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      break;
    }
    if (monotonicMs() >= giveUpMs) {
      break;
    }
  }
  ::tcflush(kInputFd, TCIFLUSH);
}

void waitBetweenPolls(bool inputIsTerminal) {
  if (inputIsTerminal) {
    // Sleeps until a key comes (or a signal, a resize say, calls for a look): an empty poll
    // can only be followed by another until then. A hung-up terminal gets the short pause, so
    // that a poll that keeps failing does not spin.
    pollfd input{kInputFd, POLLIN, 0};
    const int ready = ::poll(&input, 1, -1);
    if (ready < 0 || (input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
      return;
    }
  }
  sleepMs(kPollPauseMs);
}

std::int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<std::int64_t>(now.tv_sec) * 1000) + (now.tv_nsec / 1000000);
}

}  // namespace varntess::platform
