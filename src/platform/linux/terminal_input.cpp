#include "platform/linux/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "platform/linux/display_wake.h"
#include "platform/linux/fd_wait.h"
#include "platform/linux/terminal_modes.h"

namespace varntess::platform {

namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kPollPauseMs = 10;
constexpr int kQuietInputMs = 100;
constexpr std::int64_t kLongestDiscardMs = 2000;
// At most this many bytes typed ahead are read in to be taken as keys; the rest waits in the
// terminal.
constexpr std::size_t kMostPendingKeyBytes = 4096;
// A reply still being waited for always fits, with its terminator.
static_assert(kMostPendingKeyBytes > kLongestStringBytes + 2);

// A monotonic clock in milliseconds, for the wait for the rest of a key's bytes and for the
// throwing away of keys typed ahead.
std::int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<std::int64_t>(now.tv_sec) * 1000) + (now.tv_nsec / 1000000);
}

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

// Appends what the terminal has already sent, without waiting; whether anything came. Notes a
// hang-up.
bool TerminalInput::readAvailableBytes() {
  std::array<char, 256> chunk{};
  bool any = false;
  while (!hungUp_ && pendingBytes_.size() < kMostPendingKeyBytes && waitForInput(0)) {
    const std::size_t room = std::min(chunk.size(), kMostPendingKeyBytes - pendingBytes_.size());
    const ssize_t count = ::read(kInputFd, chunk.data(), room);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      hungUp_ = true;
    } else if (count < 0) {
      break;
    } else {
      pendingBytes_.append(chunk.data(), static_cast<std::size_t>(count));
      any = true;
    }
  }
  return any;
}

void TerminalInput::startKeyDecoding() {
  keys_ = terminalKeysOfDescription(nullptr);
  characters_ = std::make_unique<LocaleCharacters>("");
}

KeyPoll TerminalInput::pollKey() {
  if (!characters_) {
    characters_ = std::make_unique<LocaleCharacters>("");
  }
  for (;;) {
    readAvailableBytes();
    if (pendingBytes_.empty()) {
      return KeyPoll{std::nullopt, hungUp_};
    }
    KeyScanResult result = decodeTerminalKey(keys_, *characters_, pendingBytes_, true);
    const std::int64_t deadlineMs = monotonicMs() + kSequenceWaitMs;
    while (result.scan == KeyScan::NeedMore) {
      // The rest of a begun key is waited for a short while; what came by then is decided as it
      // stands.
      const std::int64_t remainingMs = deadlineMs - monotonicMs();
      const std::size_t before = pendingBytes_.size();
      if (remainingMs > 0 && !hungUp_ && before < kMostPendingKeyBytes &&
          waitForInput(static_cast<int>(remainingMs)) && readAvailableBytes()) {
        result = decodeTerminalKey(keys_, *characters_, pendingBytes_, true);
        continue;
      }
      result = decodeTerminalKey(keys_, *characters_, pendingBytes_, false);
    }
    pendingBytes_.erase(0, std::min(result.consumedBytes, pendingBytes_.size()));
    if (result.key) {
      return KeyPoll{result.key, false};
    }
  }
}

void TerminalInput::discardKeys() {
  pendingBytes_.clear();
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

void TerminalInput::discardTypedAhead() {
  pendingBytes_.clear();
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

WakeReason TerminalInput::waitBetweenPolls(bool inputIsTerminal) {
  if (inputIsTerminal && !pendingBytes_.empty()) {
    return WakeReason::InputReady;
  }
  if (inputIsTerminal) {
    // Sleeps until a key comes (or a signal, a resize say, calls for a look): an empty poll
    // can only be followed by another until then. A hung-up terminal gets the short pause, so
    // that a poll that keeps failing does not spin.
    // The display's wake-up is watched beside it: a resize that comes just before the poll
    // begins still ends it.
    std::array<pollfd, 2> watched{{{kInputFd, POLLIN, 0}, {displayWakeDescriptor(), POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched[1].fd >= 0 ? 2 : 1, -1);
    const bool displayWoke = (watched[1].revents & POLLIN) != 0;
    if (displayWoke) {
      clearDisplayWake();
    }
    if (ready < 0 || (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
      if ((watched[0].revents & POLLIN) != 0) {
        return WakeReason::InputReady;
      }
      return displayWoke ? WakeReason::DisplayStale : WakeReason::TimePassed;
    }
  }
  sleepMs(kPollPauseMs);
  return WakeReason::TimePassed;
}

}  // namespace varntess::platform
