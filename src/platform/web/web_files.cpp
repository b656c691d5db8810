#include "platform/web/web_files.h"

#include <map>
#include <string>
#include <utility>

#include "platform/web/page_bridge.h"

namespace varntess::platform {

namespace {

struct MemoryFile {
  std::string name;
  std::string bytes;  // the file as this handle has made it, its name's only once it is closed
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
  const auto held = gContents.find(name);
  const int handle = gNextHandle++;
  gOpenFiles[handle] =
      MemoryFile{std::string(name), held == gContents.end() ? std::string() : held->second};
  return OpenedFile{handle, FileStatus::Ok};
}

FileStatus cutMemoryFile(int handle) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  file->bytes.clear();
  return FileStatus::Ok;
}

FileStatus writeMemoryFile(int handle, std::string_view bytes) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  file->bytes.append(bytes);
  return FileStatus::Ok;
}

FileStatus closeMemoryFile(int handle) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  const std::string& held = gContents[file->name] = std::move(file->bytes);
  page::fileWritten(file->name, held);
  gOpenFiles.erase(handle);
  return FileStatus::Ok;
}

void abandonMemoryFile(int handle) {
  gOpenFiles.erase(handle);
}

}  // namespace varntess::platform
