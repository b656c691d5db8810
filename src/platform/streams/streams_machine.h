#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native/native_machine.h"

// The machine of the standard streams alone, on the C and C++ standard libraries: what the run
// prints goes to standard output as bytes, the key is the next byte of standard input, E.TXT is
// written through the C library's files, and the sound, with no device (no_sound_device.cpp),
// keeps its time on the silent clock. Neither stream is taken for a console, even a terminal: the
// C library cannot tell one. The smallest native port, the worked example of doc/hacking.md.
namespace varntess::platform {

class StreamsMachine final : public NativeMachine {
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

 private:
  bool displayStale() override;

  // A file being written: to a fresh file beside the named one, which takes the name at the close
  // in one rename, so that a reader sees the old contents or the new ones.
  struct PendingFile {
    std::FILE* file = nullptr;  // null once closed; its handle is its place in files_, plus one
    std::string name;
    std::string freshName;
  };
  PendingFile& pendingFile(int handle);

  std::vector<PendingFile> files_;
};

}  // namespace varntess::platform
