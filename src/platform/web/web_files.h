#pragma once

#include <map>
#include <string>
#include <string_view>

#include "services/machine.h"

// The files of the page, kept in memory. What is written through a handle replaces the file of
// that name when the handle is closed, and then goes to the page (E.TXT becomes a download link);
// a handle given up after a failed write leaves the name as it was and gives the page nothing.
// Opening never fails for want of room or rights.
namespace varntess::platform {

class MemoryFiles {
 public:
  OpenedFile open(std::string_view name);
  FileStatus cutToEmpty(int handle);
  FileStatus write(int handle, std::string_view bytes);
  FileStatus close(int handle);
  void abandon(int handle);

 private:
  struct MemoryFile {
    std::string name;
    std::string bytes;  // the file as this handle has made it, its name's only once it is closed
  };
  MemoryFile* fileOf(int handle);

  // A file outlives its handles, as on a disk: opening it again without cutting it keeps its
  // bytes.
  std::map<std::string, std::string, std::less<>> contents_;
  std::map<int, MemoryFile> openFiles_;
  int nextHandle_ = 5;  // after the handles that a process starts with
};

}  // namespace varntess::platform
