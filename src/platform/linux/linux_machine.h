#pragma once

#include "platform/linux/files.h"
#include "platform/linux/process_signals.h"
#include "platform/linux/terminal_display.h"
#include "platform/linux/terminal_input.h"
#include "platform/native/native_machine.h"

// The machine of a Linux terminal: the console on standard input and output (curses where the
// terminal can show a screen, a byte stream otherwise), POSIX files, and sound through SDL2.
namespace varntess::platform {

class LinuxMachine final : public NativeMachine {
 public:
  // Sizes the stacks of the threads that the machine and its libraries start.
  LinuxMachine();

  ConsoleKind startConsole() override;
  void showScreen(const Screen& screen, std::string_view newBytes) override;
  void stopConsole(const Screen& screen) override;

  KeyPoll pollKeyEvent() override;
  void discardKeys() override;
  std::optional<char> readRedirectedByte() override;
  WakeReason waitBetweenPolls() override;

  OpenedFile openFileForWriting(std::string_view name) override;
  FileStatus cutFileToEmpty(int handle) override;
  FileStatus writeFileBytes(int handle, std::string_view bytes) override;
  FileStatus closeFile(int handle) override;
  void abandonFile(int handle) override;

 private:
  bool displayStale() override;

  // Leaves the display at an exit that skipped the orderly end: the exit hook's call.
  static void leaveDisplayAtExit(void* machine);

  bool consoleStarted_ = false;
  ConsoleKind kind_{};
  SignalHandlers signals_;
  TerminalDisplay display_;
  TerminalInput input_;
  PendingFiles files_;
  // The curses display has been drawn once: a new size or a continue after a stop makes it stale
  // from then on (before, the first show draws it in full anyway).
  bool displayShown_ = false;
};

}  // namespace varntess::platform
