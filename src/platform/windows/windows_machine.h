#pragma once

#include "platform/native/native_machine.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_files.h"

// The machine of a Windows console: the console API on the standard handles (a byte stream where
// they are redirected), Windows files, and the sound output.
namespace varntess::platform {

class WindowsMachine final : public NativeMachine {
 public:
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

  // The native sound output, with the system timer's period at 1 ms while it is open.
  void openSoundOutput(TunePlayer& player) override;
  void closeSoundOutput() override;

 private:
  bool displayStale() override;

  // The files before the console: the console removes their unfinished writes at an end of the
  // process at once.
  WindowsFiles files_;
  WindowsConsole console_{files_};
  bool timerPeriodSet_ = false;
};

}  // namespace varntess::platform
