#pragma once

#include "platform/web/web_files.h"
#include "platform/web/web_sound.h"
#include "services/machine.h"

// The machine of a web page: the screen and the keyboard of the page (both a console, as far as
// the run can tell: the keys arrive as key events), files in memory, and
// sound through an AudioWorklet. Every wait gives the browser's event loop back to the page.
namespace varntess::platform {

class WebMachine final : public Machine {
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

  void openSoundOutput(TunePlayer& player) override;
  void closeSoundOutput() override;
  void lockPlayer() override;
  void unlockPlayer() override;
  void catchUpPlayer() override;
  WakeReason waitForPlayerChange() override;

 private:
  bool consoleStarted_ = false;
  bool soundOpen_ = false;
  // The player's lock has no thread to keep out (the run and the renderer take turns on one); it
  // is held as a flag, so that the calls that need it held check that it is.
  bool playerLockHeld_ = false;
  MemoryFiles files_;
  WebSound sound_;
};

}  // namespace varntess::platform
