#pragma once

#include "services/machine.h"

// The machine of a Windows console: the console API on the standard handles (a byte stream where
// they are redirected), Windows files, and the sound output.
namespace varntess::platform {

class WindowsMachine final : public Machine {
 public:
  ConsoleKind startConsole() override;
  void showScreen(const Screen& screen, std::string_view newBytes) override;
  void stopConsole(const Screen& screen) override;

  KeyPoll pollKeyEvent() override;
  void discardKeys() override;
  std::optional<char> readRedirectedByte() override;
  void waitBetweenPolls() override;

  OpenedFile openFileForWriting(std::string_view name) override;
  FileStatus cutFileToEmpty(int handle) override;
  FileStatus writeFileBytes(int handle, std::string_view bytes) override;
  FileStatus closeFile(int handle) override;
  void abandonFile(int handle) override;

  void openSoundOutput(TunePlayer& player) override;
  void closeSoundOutput() override;
  void lockPlayer() override;
  void unlockPlayer() override;
  void waitForPlayerChange() override;

 private:
  bool timerPeriodSet_ = false;
  // The sound device stopped calling in the middle of the run and its thread was left where it
  // hung (inside the audio driver, say): the process is then ended without the libraries' own
  // ends, which would wait for or run into that thread.
  bool deviceLeftHung_ = false;
};

}  // namespace varntess::platform
