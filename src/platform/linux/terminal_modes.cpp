#include "platform/linux/terminal_modes.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/linux/write_all.h"

namespace varntess::platform {

namespace {

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;

// All of the following is read by the signal handlers (the ending signals, the stop and the
// continue) and by the exit hook.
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

bool terminalInForeground() {
  const int fd = gInputModesSaved != 0 ? kInputFd : gOutputModesSaved != 0 ? kOutputFd : -1;
  if (fd < 0) {
    return true;
  }
  const pid_t foreground = ::tcgetpgrp(fd);
  // A terminal that no longer answers (hung up) is no shell's either.
  return foreground < 0 || foreground == ::getpgrp();
}

void takeTerminalAfterStop() {
  if (gRunModesNoted == 0) {
    return;
  }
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

}  // namespace varntess::platform
