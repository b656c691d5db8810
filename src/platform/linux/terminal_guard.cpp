#include "platform/linux/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/native/sound_output.h"

namespace varntess::platform {

namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// Read by the signal handlers.
termios savedInput{};
termios savedOutput{};
volatile sig_atomic_t inputModesSaved = 0;
volatile sig_atomic_t outputModesSaved = 0;
volatile sig_atomic_t screenShown = 0;
std::array<char, 256> leaveScreenBytes{};
std::size_t leaveScreenLength = 0;

// The modes of the run (the raw keyboard, and what curses set on the screen's terminal), put back
// when the process is continued after a stop.
termios runInput{};
termios runOutput{};
volatile sig_atomic_t runModesNoted = 0;
std::array<char, 256> enterScreenBytes{};
std::size_t enterScreenLength = 0;
std::atomic<bool> displayStale{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handlers set displayStale");

// A file being written that is not yet in place, removed when a signal ends the process.
std::array<char, 4096> unfinishedFilePath{};
volatile sig_atomic_t unfinishedFileNoted = 0;

// The signals that get a handler, by signal number.
std::array<struct sigaction, NSIG> previousActions{};
std::array<bool, NSIG> handled{};
bool handlersInstalled = false;
bool exitHookRegistered = false;
void (*exitCallback)() = nullptr;

// Whether the default action of the signal ends the process (with or without a core dump). Of the
// signals 1 to 31, these are all but the uncatchable SIGKILL and SIGSTOP and those whose default
// is to ignore (SIGCHLD, SIGURG, SIGWINCH), to stop (SIGTSTP, SIGTTIN, SIGTTOU) or to continue
// (SIGCONT); every real-time signal ends the process. The C library keeps the numbers between 31
// and SIGRTMIN for itself.
bool endsTheProcess(int signalNumber) {
  if (signalNumber >= SIGRTMIN && signalNumber <= SIGRTMAX) {
    return true;
  }
  if (signalNumber < 1 || signalNumber > 31) {
    return false;
  }
  switch (signalNumber) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
      return false;
    default:
      return true;
  }
}

void setDefaultAndRaise(int signalNumber) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signalNumber, &defaultAction, nullptr);
  sigset_t thisSignal;
  sigemptyset(&thisSignal);
  sigaddset(&thisSignal, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &thisSignal, nullptr);
  ::raise(signalNumber);
}

// Every signal that ends the process: silence, terminal back, then the signal's own default
// action (a core dump, or the quiet end of a broken pipe), as if no handler had been there.
extern "C" void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  silenceSoundNow();
  restoreTerminalModes();
  if (unfinishedFileNoted != 0) {
    unfinishedFileNoted = 0;
    ::unlink(unfinishedFilePath.data());
  }
  setDefaultAndRaise(signalNumber);
  // A fault raised by the hardware comes back on return, now with the default action.
  errno = savedErrno;
}

struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // no other handler runs inside one
  action.sa_flags = 0;
  return action;
}

// A signal that the process was started with ignoring (nohup, say) stays ignored.
void installHandler(int signalNumber, void (*handler)(int)) {
  const auto index = static_cast<std::size_t>(signalNumber);
  if (::sigaction(signalNumber, nullptr, &previousActions[index]) != 0 ||
      previousActions[index].sa_handler == SIG_IGN) {
    return;
  }
  const struct sigaction action = handlerAction(handler);
  handled[index] = ::sigaction(signalNumber, &action, nullptr) == 0;
}

// Puts the terminal as it was before the run for as long as the process is stopped, keeping all
// that is needed to take it again when it continues.
void leaveTerminalForStop() {
  if (screenShown != 0) {
    writeAllBytes(kOutputFd, leaveScreenBytes.data(), leaveScreenLength);
  }
  if (outputModesSaved != 0) {
    ::tcsetattr(kOutputFd, TCSADRAIN, &savedOutput);
  }
  if (inputModesSaved != 0) {
    ::tcsetattr(kInputFd, TCSAFLUSH, &savedInput);
  }
}

// A stop asked for from the keyboard or by kill -TSTP: the terminal goes back to the shell, then
// the process stops as the signal's default action does. The continue signal that ends the stop
// takes the terminal again (below); this handler is then put back for the next stop.
extern "C" void onStopSignal(int signalNumber) {
  const int savedErrno = errno;
  leaveTerminalForStop();
  setDefaultAndRaise(signalNumber);
  const struct sigaction action = handlerAction(onStopSignal);
  ::sigaction(signalNumber, &action, nullptr);
  errno = savedErrno;
}

// The process goes on after a stop (also after SIGSTOP, which no handler sees): the run's modes
// and the program's screen come back, and the display is drawn again in full at its next chance.
extern "C" void onContinueSignal(int /*signalNumber*/) {
  const int savedErrno = errno;
  if (runModesNoted != 0) {
    if (outputModesSaved != 0) {
      ::tcsetattr(kOutputFd, TCSADRAIN, &runOutput);
    }
    if (inputModesSaved != 0) {
      ::tcsetattr(kInputFd, TCSADRAIN, &runInput);
    }
    if (screenShown != 0) {
      writeAllBytes(kOutputFd, enterScreenBytes.data(), enterScreenLength);
    }
  }
  displayStale.store(true);
  errno = savedErrno;
}

// The terminal has a new size: the display is drawn again in full at its next chance.
extern "C" void onResizeSignal(int /*signalNumber*/) {
  displayStale.store(true);
}

void restoreAtExit() {
  if (exitCallback != nullptr) {
    exitCallback();
  }
  restoreTerminalModes();
}

}  // namespace

bool saveInputModes() {
  if (::tcgetattr(kInputFd, &savedInput) != 0) {
    return false;
  }
  inputModesSaved = 1;
  return true;
}

bool saveOutputModes() {
  if (::tcgetattr(kOutputFd, &savedOutput) != 0) {
    return false;
  }
  outputModesSaved = 1;
  return true;
}

const termios& savedInputModes() {
  return savedInput;
}

void setLeaveScreenSequence(const char* bytes, std::size_t length) {
  leaveScreenLength = length < leaveScreenBytes.size() ? length : leaveScreenBytes.size();
  std::memcpy(leaveScreenBytes.data(), bytes, leaveScreenLength);
}

void noteScreenShown(bool shown) {
  screenShown = shown ? 1 : 0;
}

void noteRunModes() {
  if (inputModesSaved != 0) {
    ::tcgetattr(kInputFd, &runInput);
  }
  if (outputModesSaved != 0) {
    ::tcgetattr(kOutputFd, &runOutput);
  }
  runModesNoted = 1;
}

void setEnterScreenSequence(const char* bytes, std::size_t length) {
  enterScreenLength = length < enterScreenBytes.size() ? length : enterScreenBytes.size();
  std::memcpy(enterScreenBytes.data(), bytes, enterScreenLength);
}

void noteUnfinishedFile(const char* path) {
  unfinishedFileNoted = 0;
  if (path == nullptr || std::strlen(path) >= unfinishedFilePath.size()) {
    return;
  }
  std::memcpy(unfinishedFilePath.data(), path, std::strlen(path) + 1);
  unfinishedFileNoted = 1;
}

bool takeDisplayStale() {
  return displayStale.exchange(false);
}

bool displayStaleNow() {
  return displayStale.load();
}

void armTerminalGuard(void (*onExit)()) {
  exitCallback = onExit;
  if (!handlersInstalled) {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      if (endsTheProcess(signalNumber)) {
        installHandler(signalNumber, onEndingSignal);
      }
    }
    // Armed before curses starts, so that it leaves these to the guard.
    installHandler(SIGTSTP, onStopSignal);
    installHandler(SIGCONT, onContinueSignal);
    installHandler(SIGWINCH, onResizeSignal);
    handlersInstalled = true;
  }
  if (!exitHookRegistered) {
    std::atexit(restoreAtExit);
    exitHookRegistered = true;
  }
}

void disarmTerminalGuard() {
  if (!handlersInstalled) {
    return;
  }
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (handled[static_cast<std::size_t>(signalNumber)]) {
      ::sigaction(signalNumber, &previousActions[static_cast<std::size_t>(signalNumber)], nullptr);
      handled[static_cast<std::size_t>(signalNumber)] = false;
    }
  }
  handlersInstalled = false;
}

void restoreTerminalModes() {
  runModesNoted = 0;
  if (screenShown != 0) {
    screenShown = 0;
    writeAllBytes(kOutputFd, leaveScreenBytes.data(), leaveScreenLength);
  }
  if (outputModesSaved != 0) {
    outputModesSaved = 0;
    ::tcsetattr(kOutputFd, TCSADRAIN, &savedOutput);
  }
  if (inputModesSaved != 0) {
    inputModesSaved = 0;
    // Keys typed during the run and not taken by it are thrown away: none reaches the shell.
    ::tcsetattr(kInputFd, TCSAFLUSH, &savedInput);
  }
}

void writeAllBytes(int fd, const char* bytes, std::size_t length) {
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

void endByBrokenPipe() {
  silenceSoundNow();
  restoreTerminalModes();
  setDefaultAndRaise(SIGPIPE);
  ::_exit(141);
}

}  // namespace varntess::platform
