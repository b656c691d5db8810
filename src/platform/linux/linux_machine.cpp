#include "platform/linux/linux_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/byte_stream.h"
#include "platform/linux/files.h"
#include "platform/linux/terminal_display.h"
#include "platform/linux/terminal_guard.h"
#include "platform/linux/terminal_input.h"
#include "platform/linux/thread_stacks.h"
#include "platform/native/sound_output.h"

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
    shownScreen_ = &screen;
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
  shownScreen_ = nullptr;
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

void LinuxMachine::waitBetweenPolls() {
  platform::waitBetweenPolls(consoleStarted_ && kind_.inputIsTerminal);
  if (displayNeedsRepaint()) {
    drawScreen(*shownScreen_, takeDisplayStale());
  }
}

bool LinuxMachine::displayNeedsRepaint() const {
  // Only a display that has been shown once is drawn again; a new size or a continue is kept
  // for the next show otherwise.
  return consoleStarted_ && shownScreen_ != nullptr && terminalDisplayActive() && displayStaleNow();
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

void LinuxMachine::openSoundOutput(TunePlayer& player) {
  platform::openSoundOutput(player);
}

void LinuxMachine::closeSoundOutput() {
  // The run closes its sound output only on its way to the end of the process.
  platform::closeSoundOutput(SoundDeviceEnd::LeaveToProcessEnd);
}

void LinuxMachine::lockPlayer() {
  platform::lockPlayer();
  // What the run finds under the lock is the player of this moment: the ticks due by now run
  // first (on the silent clock, which renders only when it must).
  platform::catchUpSilentClock();
}

void LinuxMachine::unlockPlayer() {
  platform::unlockPlayer();
}

void LinuxMachine::waitForPlayerChange() {
  platform::waitForPlayerChange();
  if (displayNeedsRepaint()) {
    // The tick must not wait for the terminal: the display is drawn with the player let go.
    platform::unlockPlayer();
    drawScreen(*shownScreen_, takeDisplayStale());
    lockPlayer();
  }
}

}  // namespace varntess::platform
