#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "services/machine.h"

// The file system as the print channels need it, on Windows: a file is written as a fresh hidden
// file beside the named one (created new, never opened if it exists), flushed to the medium and
// then moved over the name in one step. The old file stays whole until then and after any
// failure, and a reader sees the old contents or the new, never half of them. Windows' errors are
// told apart into the kinds the run reports.
namespace varntess::platform {

// The files being written, each a fresh file waiting to take its name. Their names are kept in
// fixed storage, so that removeUnfinished may run on another thread (the console's control
// handler, which Windows runs on a thread of its own when the console closes) without allocating
// while the run's thread may be anywhere.
class WindowsFiles {
 public:
  OpenedFile open(std::string_view name);
  FileStatus cutToEmpty(int handle);
  FileStatus write(int handle, std::string_view bytes);
  // Puts the file in place under its name.
  FileStatus close(int handle);
  // Closes the file without putting it in place: the file under the name keeps what it held.
  void abandon(int handle);
  // Removes the fresh files of unfinished writes; safe from another thread at the process's end.
  void removeUnfinished();

 private:
  struct PendingFile {
    std::atomic<bool> used{false};  // read by removeUnfinished
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;                              // the name given
    std::array<wchar_t, MAX_PATH + 1> temporary{};  // the fresh file in the same folder
  };
  static constexpr std::size_t kMostPendingFiles = 16;

  PendingFile* pendingFile(int handle);
  static void release(PendingFile& file);
  HANDLE createTemporary(PendingFile& file);

  std::array<PendingFile, kMostPendingFiles> files_;
  unsigned temporaryCount_ = 0;  // the last number given to a fresh file's name
};

}  // namespace varntess::platform
