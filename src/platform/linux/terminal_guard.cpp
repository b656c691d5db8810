#include "platform/linux/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/sound_output.h"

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

constexpr std::array<int, 11> kEndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGSEGV,
                                                SIGBUS,  SIGFPE, SIGILL, SIGABRT, SIGXCPU};
std::array<struct sigaction, kEndingSignals.size()> previousActions{};
bool handlersInstalled = false;
bool exitHookRegistered = false;
void (*exitCallback)() = nullptr;

// Every signal that ends the process: silence, terminal back, then the signal's own default
// action (a core dump, or the quiet end of a broken pipe), as if no handler had been there.
extern "C" void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  silenceSoundNow();
  restoreTerminalModes();
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signalNumber, &defaultAction, nullptr);
  sigset_t thisSignal;
  sigemptyset(&thisSignal);
  sigaddset(&thisSignal, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &thisSignal, nullptr);
  ::raise(signalNumber);
  // A fault raised by the hardware comes back on return, now with the default action.
  errno = savedErrno;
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

void armTerminalGuard(void (*onExit)()) {
  exitCallback = onExit;
  if (!handlersInstalled) {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kEndingSignals) {
      sigaddset(&action.sa_mask, signalNumber);
    }
    action.sa_flags = 0;
    for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
      ::sigaction(kEndingSignals[index], &action, &previousActions[index]);
    }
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
  for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
    ::sigaction(kEndingSignals[index], &previousActions[index], nullptr);
  }
  handlersInstalled = false;
}

void restoreTerminalModes() {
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
    ::tcsetattr(kInputFd, TCSADRAIN, &savedInput);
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
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  ::raise(SIGPIPE);
  ::_exit(141);
}

}  // namespace varntess::platform
