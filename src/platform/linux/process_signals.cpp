#include "platform/linux/process_signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/display_wake.h"
#include "platform/linux/terminal_modes.h"
#include "platform/native/sound_output.h"

namespace varntess::platform {

namespace {

// Read by the handler of the ending signals: a file being written that is not yet in place.
std::array<char, 4096> gUnfinishedFilePath{};
volatile sig_atomic_t gUnfinishedFileNoted = 0;

// Read by the exit hook: what it calls first (nullptr while no run is armed).
void (*gExitCallback)(void*) = nullptr;
void* gExitContext = nullptr;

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
  struct sigaction defaultAction = {};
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
  soundOutputSilenceNow();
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
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // no other handler runs inside one
  action.sa_flags = 0;
  return action;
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
  takeTerminalAfterStop();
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
    gExitCallback(gExitContext);
  }
  restoreTerminalModes();
}

}  // namespace

void SignalHandlers::arm(void (*onExit)(void* context), void* context) {
  gExitContext = context;
  gExitCallback = onExit;
  exitContext_ = context;
  if (!armed_) {
    // A signal that the process was started with ignoring (nohup, say) stays ignored.
    const auto install = [this](int signalNumber, void (*handler)(int)) {
      const auto index = static_cast<std::size_t>(signalNumber);
      if (::sigaction(signalNumber, nullptr, &previousActions_[index]) != 0 ||
          previousActions_[index].sa_handler == SIG_IGN) {
        return;
      }
      const struct sigaction action = handlerAction(handler);
      handled_[index] = ::sigaction(signalNumber, &action, nullptr) == 0;
    };
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      if (endsTheProcess(signalNumber)) {
        install(signalNumber, onEndingSignal);
      }
    }
    // Armed before curses starts, so that it leaves these to the handlers here.
    openDisplayWake();
    install(SIGTSTP, onStopSignal);
    install(SIGCONT, onContinueSignal);
    install(SIGWINCH, onResizeSignal);
    armed_ = true;
  }
  // Once for the process: an exit hook cannot be taken back.
  static const bool exitHookRegistered = std::atexit(restoreAtExit) == 0;
  static_cast<void>(exitHookRegistered);
}

void SignalHandlers::disarm() {
  if (exitContext_ != nullptr && gExitContext == exitContext_) {
    gExitCallback = nullptr;
    gExitContext = nullptr;
  }
  exitContext_ = nullptr;
  if (!armed_) {
    return;
  }
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    const auto index = static_cast<std::size_t>(signalNumber);
    if (handled_[index]) {
      ::sigaction(signalNumber, &previousActions_[index], nullptr);
      handled_[index] = false;
    }
  }
  armed_ = false;
}

void noteUnfinishedFile(const char* path) {
  gUnfinishedFileNoted = 0;
  if (path == nullptr || std::strlen(path) >= gUnfinishedFilePath.size()) {
    return;
  }
  std::memcpy(gUnfinishedFilePath.data(), path, std::strlen(path) + 1);
  gUnfinishedFileNoted = 1;
}

void endByBrokenPipe() {
  soundOutputSilenceNow();
  restoreTerminalModes();
  setDefaultAndRaise(SIGPIPE);
  ::_exit(141);
}

}  // namespace varntess::platform
