/*
 * Joins the terminal's input, display, signal handlers and pending files into one console machine.
 * Starting the console saves the terminal's modes, arms the signals and then starts the display;
 * stopping undoes this and disarms last. Between the two, consoleStarted_ gates drawing and key
 * polling, while the file calls go straight to files_ whatever the console's state.
 */
#include "platform/linux/linux_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/byte_stream.h"
#include "platform/linux/display_wake.h"
#include "platform/linux/terminal_modes.h"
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

void LinuxMachine::leaveDisplayAtExit(void* machine) {
  static_cast<LinuxMachine*>(machine)->display_.leaveAtExit();
}

ConsoleKind LinuxMachine::startConsole() {
  // A repeated start returns the first answer; only a stop makes the next start ask about the
  // streams again.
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
    input_.startKeyDecoding();
  }
  // After the modes are saved, because the handlers of ending signals restore them, and before the
  // display starts, so that a signal during its start is already handled.
  signals_.arm(leaveDisplayAtExit, this);
  if (kind_.outputIsTerminal) {
    display_.start();
  } else {
    watchForVanishedReader();
  }
  // False also when the input modes could not be saved: the keyboard is not made raw then.
  if (rawKeyboard) {
    setRawInput();
    display_.keepModes();
  }
  noteRunModes();
  consoleStarted_ = true;
  return kind_;
}

void LinuxMachine::showScreen(const Screen& screen, std::string_view newBytes) {
  if (!consoleStarted_) {
    return;
  }
  if (display_.active()) {
    displayShown_ = true;
    display_.draw(screen, takeDisplayStale());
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
    input_.discardTypedAhead();
  }
  display_.stop(screen);
  restoreTerminalModes();
  // Last, so that a signal arriving during the steps above still restores the terminal before the
  // process ends.
  signals_.disarm();
}

KeyPoll LinuxMachine::pollKeyEvent() {
  if (!consoleStarted_ || !kind_.inputIsTerminal) {
    return {};
  }
  return input_.pollKey();
}

void LinuxMachine::discardKeys() {
  if (consoleStarted_ && kind_.inputIsTerminal) {
    input_.discardKeys();
  }
}

std::optional<char> LinuxMachine::readRedirectedByte() {
  // The qualifier picks the free function; without it this method would call itself.
  return platform::readRedirectedByte();
}

WakeReason LinuxMachine::waitBetweenPolls() {
  const WakeReason woken = input_.waitBetweenPolls(consoleStarted_ && kind_.inputIsTerminal);
  // Staleness outranks whatever ended the wait. A resize before the first draw leaves
  // displayShown_ false, so its DisplayStale is reported as TimePassed.
  if (displayStale()) {
    return WakeReason::DisplayStale;
  }
  // The display's wake-up with no display to draw again changed nothing.
  return woken == WakeReason::DisplayStale ? WakeReason::TimePassed : woken;
}

bool LinuxMachine::displayStale() {
  return consoleStarted_ && displayShown_ && display_.active() && displayStaleNow();
}

OpenedFile LinuxMachine::openFileForWriting(std::string_view name) {
  return files_.open(name);
}

FileStatus LinuxMachine::cutFileToEmpty(int handle) {
  return files_.cutToEmpty(handle);
}

FileStatus LinuxMachine::writeFileBytes(int handle, std::string_view bytes) {
  return files_.write(handle, bytes);
}

FileStatus LinuxMachine::closeFile(int handle) {
  return files_.close(handle);
}

void LinuxMachine::abandonFile(int handle) {
  files_.abandon(handle);
}

}  // namespace varntess::platform
