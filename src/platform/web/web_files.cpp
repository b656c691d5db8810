#include "platform/web/web_files.h"

#include <map>
#include <string>

#include "platform/web/page_bridge.h"

namespace varntess::platform {

namespace {

struct MemoryFile {
  std::string name;
  std::string* bytes = nullptr;  // the content under its name, shared by every handle
};

// A file outlives its handles, as on a disk: opening it again without cutting it keeps its bytes.
std::map<std::string, std::string, std::less<>> gContents;
std::map<int, MemoryFile> gOpenFiles;
int gNextHandle = 5;  // after the handles that a process starts with

MemoryFile* fileOf(int handle) {
  const auto found = gOpenFiles.find(handle);
  return found == gOpenFiles.end() ? nullptr : &found->second;
}

}  // namespace

OpenedFile openMemoryFile(std::string_view name) {
  auto [place, added] = gContents.try_emplace(std::string(name));
  const int handle = gNextHandle++;
  gOpenFiles[handle] = MemoryFile{place->first, &place->second};
  return OpenedFile{handle, FileStatus::Ok};
}

FileStatus cutMemoryFile(int handle) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  file->bytes->clear();
  return FileStatus::Ok;
}

FileStatus writeMemoryFile(int handle, std::string_view bytes) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  file->bytes->append(bytes);
  return FileStatus::Ok;
}

FileStatus closeMemoryFile(int handle) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  page::fileWritten(file->name, *file->bytes);
  gOpenFiles.erase(handle);
  return FileStatus::Ok;
}

}  // namespace varntess::platform
