#include "platform/linux/linux_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/byte_stream.h"
#include "platform/linux/files.h"
#include "platform/linux/terminal_display.h"
#include "platform/linux/terminal_guard.h"
#include "platform/linux/terminal_input.h"
#include "platform/linux/thread_stacks.h"

namespace varntess::platform {

namespace {

// Library chatter on standard error (the sound system's, say) would land in the middle of the
// screen: when standard error is the terminal, it goes nowhere for the rest of the process.
void silenceErrorOutput() {
  if (::isatty(STDERR_FILENO) == 0) {
    return;
  }
  const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nullFd >= 0) {
    ::dup2(nullFd, STDERR_FILENO);
    ::close(nullFd);
  }
}

}  // namespace

LinuxMachine::LinuxMachine() {
  sizeThreadStacks();
}

ConsoleKind LinuxMachine::startConsole() {
  if (consoleStarted_) {
    return kind_;
  }
  kind_.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
  kind_.outputIsTerminal = ::isatty(STDOUT_FILENO) != 0;
  silenceErrorOutput();
  const bool rawKeyboard = kind_.inputIsTerminal && saveInputModes();
  if (kind_.outputIsTerminal) {
    saveOutputModes();
  }
  if (kind_.inputIsTerminal) {
    // Before the display takes the terminal's description for itself.
    startKeyDecoding();
  }
  armTerminalGuard(leaveTerminalDisplayAtExit);
  if (kind_.outputIsTerminal) {
    startTerminalDisplay();
  } else {
    watchForVanishedReader();
  }
  if (rawKeyboard) {
    setRawInput();
    keepModesForDisplay();
  }
  noteRunModes();
  consoleStarted_ = true;
  return kind_;
}

void LinuxMachine::showScreen(const Screen& screen, std::string_view newBytes) {
  if (!consoleStarted_) {
    return;
  }
  if (terminalDisplayActive()) {
    displayShown_ = true;
    drawScreen(screen, takeDisplayStale());
  } else {
    writeStreamBytes(newBytes);
  }
}

void LinuxMachine::stopConsole(const Screen& screen) {
  if (!consoleStarted_) {
    return;
  }
  consoleStarted_ = false;
  displayShown_ = false;
  if (kind_.inputIsTerminal) {
    discardTypedAhead();
  }
  stopTerminalDisplay(screen);
  restoreTerminalModes();
  disarmTerminalGuard();
}

KeyPoll LinuxMachine::pollKeyEvent() {
  if (!consoleStarted_ || !kind_.inputIsTerminal) {
    return {};
  }
  return platform::pollTerminalKey();
}

void LinuxMachine::discardKeys() {
  if (consoleStarted_ && kind_.inputIsTerminal) {
    platform::discardTerminalKeys();
  }
}

std::optional<char> LinuxMachine::readRedirectedByte() {
  return platform::readRedirectedByte();
}

WakeReason LinuxMachine::waitBetweenPolls() {
  const WakeReason woken = platform::waitBetweenPolls(consoleStarted_ && kind_.inputIsTerminal);
  if (displayStale()) {
    return WakeReason::DisplayStale;
  }
  // The display's wake-up with no display to draw again changed nothing.
  return woken == WakeReason::DisplayStale ? WakeReason::TimePassed : woken;
}

bool LinuxMachine::displayStale() {
  return consoleStarted_ && displayShown_ && terminalDisplayActive() && displayStaleNow();
}

OpenedFile LinuxMachine::openFileForWriting(std::string_view name) {
  return platform::openFileForWriting(name);
}

FileStatus LinuxMachine::cutFileToEmpty(int handle) {
  return platform::cutFileToEmpty(handle);
}

FileStatus LinuxMachine::writeFileBytes(int handle, std::string_view bytes) {
  return platform::writeFileBytes(handle, bytes);
}

FileStatus LinuxMachine::closeFile(int handle) {
  return platform::closeFile(handle);
}

void LinuxMachine::abandonFile(int handle) {
  platform::abandonFile(handle);
}

}  // namespace varntess::platform
