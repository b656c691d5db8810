#include "platform/linux/terminal_guard.h"

#include <fcntl.h>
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
termios gSavedInput{};
termios gSavedOutput{};
volatile sig_atomic_t gInputModesSaved = 0;
volatile sig_atomic_t gOutputModesSaved = 0;
volatile sig_atomic_t gScreenShown = 0;
std::array<char, 256> gLeaveScreenBytes{};
std::size_t gLeaveScreenLength = 0;

// The modes of the run (the raw keyboard, and what curses set on the screen's terminal), put back
// when the process is continued after a stop.
termios gRunInput{};
termios gRunOutput{};
volatile sig_atomic_t gRunModesNoted = 0;
std::array<char, 256> gEnterScreenBytes{};
std::size_t gEnterScreenLength = 0;
std::atomic<bool> gDisplayStale{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handlers set gDisplayStale");
// Written by the handlers that make the display stale, so that a wait on the terminal's input
// also wakes for them: a signal that comes just before the wait begins is not lost in it.
int gDisplayWakeRead = -1;
int gDisplayWakeWrite = -1;

// Notes from a signal handler that the display must be drawn again, and wakes the wait.
void markDisplayStale() {
  gDisplayStale.store(true);
  if (gDisplayWakeWrite >= 0) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(gDisplayWakeWrite, &wake, 1);
  }
}

// A file being written that is not yet in place, removed when a signal ends the process.
std::array<char, 4096> gUnfinishedFilePath{};
volatile sig_atomic_t gUnfinishedFileNoted = 0;

// The signals that get a handler, by signal number.
std::array<struct sigaction, NSIG> gPreviousActions{};
std::array<bool, NSIG> gHandled{};
bool gHandlersInstalled = false;
bool gExitHookRegistered = false;
void (*gExitCallback)() = nullptr;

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
  if (gUnfinishedFileNoted != 0) {
    gUnfinishedFileNoted = 0;
    ::unlink(gUnfinishedFilePath.data());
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
  if (::sigaction(signalNumber, nullptr, &gPreviousActions[index]) != 0 ||
      gPreviousActions[index].sa_handler == SIG_IGN) {
    return;
  }
  const struct sigaction action = handlerAction(handler);
  gHandled[index] = ::sigaction(signalNumber, &action, nullptr) == 0;
}

// Puts the terminal as it was before the run for as long as the process is stopped, keeping all
// that is needed to take it again when it continues.
void leaveTerminalForStop() {
  if (gScreenShown != 0) {
    writeAllBytes(kOutputFd, gLeaveScreenBytes.data(), gLeaveScreenLength);
  }
  if (gOutputModesSaved != 0) {
    ::tcsetattr(kOutputFd, TCSADRAIN, &gSavedOutput);
  }
  if (gInputModesSaved != 0) {
    ::tcsetattr(kInputFd, TCSAFLUSH, &gSavedInput);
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
  if (gRunModesNoted != 0) {
    if (gOutputModesSaved != 0) {
      ::tcsetattr(kOutputFd, TCSADRAIN, &gRunOutput);
    }
    if (gInputModesSaved != 0) {
      ::tcsetattr(kInputFd, TCSADRAIN, &gRunInput);
    }
    if (gScreenShown != 0) {
      writeAllBytes(kOutputFd, gEnterScreenBytes.data(), gEnterScreenLength);
    }
  }
  markDisplayStale();
  errno = savedErrno;
}

// The terminal has a new size: the display is drawn again in full at its next chance.
extern "C" void onResizeSignal(int /*signalNumber*/) {
  const int savedErrno = errno;
  markDisplayStale();
  errno = savedErrno;
}

void restoreAtExit() {
  if (gExitCallback != nullptr) {
    gExitCallback();
  }
  restoreTerminalModes();
}

}  // namespace

bool saveInputModes() {
  if (::tcgetattr(kInputFd, &gSavedInput) != 0) {
    return false;
  }
  gInputModesSaved = 1;
  return true;
}

bool saveOutputModes() {
  if (::tcgetattr(kOutputFd, &gSavedOutput) != 0) {
    return false;
  }
  gOutputModesSaved = 1;
  return true;
}

const termios& savedInputModes() {
  return gSavedInput;
}

void setLeaveScreenSequence(const char* bytes, std::size_t length) {
  gLeaveScreenLength = length < gLeaveScreenBytes.size() ? length : gLeaveScreenBytes.size();
  std::memcpy(gLeaveScreenBytes.data(), bytes, gLeaveScreenLength);
}

void noteScreenShown(bool shown) {
  gScreenShown = shown ? 1 : 0;
}

void noteRunModes() {
  if (gInputModesSaved != 0) {
    ::tcgetattr(kInputFd, &gRunInput);
  }
  if (gOutputModesSaved != 0) {
    ::tcgetattr(kOutputFd, &gRunOutput);
  }
  gRunModesNoted = 1;
}

void setEnterScreenSequence(const char* bytes, std::size_t length) {
  gEnterScreenLength = length < gEnterScreenBytes.size() ? length : gEnterScreenBytes.size();
  std::memcpy(gEnterScreenBytes.data(), bytes, gEnterScreenLength);
}

void noteUnfinishedFile(const char* path) {
  gUnfinishedFileNoted = 0;
  if (path == nullptr || std::strlen(path) >= gUnfinishedFilePath.size()) {
    return;
  }
  std::memcpy(gUnfinishedFilePath.data(), path, std::strlen(path) + 1);
  gUnfinishedFileNoted = 1;
}

bool takeDisplayStale() {
  return gDisplayStale.exchange(false);
}

int displayWakeDescriptor() {
  return gDisplayWakeRead;
}

void clearDisplayWake() {
  if (gDisplayWakeRead >= 0) {
    std::array<char, 64> drained{};
    while (::read(gDisplayWakeRead, drained.data(), drained.size()) > 0) {
    }
  }
}

bool displayStaleNow() {
  return gDisplayStale.load();
}

void armTerminalGuard(void (*onExit)()) {
  gExitCallback = onExit;
  if (!gHandlersInstalled) {
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      if (endsTheProcess(signalNumber)) {
        installHandler(signalNumber, onEndingSignal);
      }
    }
    // Armed before curses starts, so that it leaves these to the guard.
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
      gDisplayWakeRead = wake[0];
      gDisplayWakeWrite = wake[1];
    }
    installHandler(SIGTSTP, onStopSignal);
    installHandler(SIGCONT, onContinueSignal);
    installHandler(SIGWINCH, onResizeSignal);
    gHandlersInstalled = true;
  }
  if (!gExitHookRegistered) {
    std::atexit(restoreAtExit);
    gExitHookRegistered = true;
  }
}

void disarmTerminalGuard() {
  if (!gHandlersInstalled) {
    return;
  }
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (gHandled[static_cast<std::size_t>(signalNumber)]) {
      ::sigaction(signalNumber, &gPreviousActions[static_cast<std::size_t>(signalNumber)], nullptr);
      gHandled[static_cast<std::size_t>(signalNumber)] = false;
    }
  }
  gHandlersInstalled = false;
}

void restoreTerminalModes() {
  gRunModesNoted = 0;
  if (gScreenShown != 0) {
    gScreenShown = 0;
    writeAllBytes(kOutputFd, gLeaveScreenBytes.data(), gLeaveScreenLength);
  }
  if (gOutputModesSaved != 0) {
    gOutputModesSaved = 0;
    ::tcsetattr(kOutputFd, TCSADRAIN, &gSavedOutput);
  }
  if (gInputModesSaved != 0) {
    gInputModesSaved = 0;
    // Keys typed during the run and not taken by it are thrown away: none reaches the shell.
    ::tcsetattr(kInputFd, TCSAFLUSH, &gSavedInput);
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
