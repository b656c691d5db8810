/*
 * Gives each open handle its own copy of a file's bytes, which edits change in private until close
 * stores them under the name and passes them to the page.
 */
#include "platform/web/web_files.h"

#include <utility>

#include "platform/web/page_bridge.h"

namespace varntess::platform {

MemoryFiles::MemoryFile* MemoryFiles::fileOf(int handle) {
  const auto found = openFiles_.find(handle);
  return found == openFiles_.end() ? nullptr : &found->second;
}

OpenedFile MemoryFiles::open(std::string_view name) {
  const auto held = contents_.find(name);
  // Handles only count up, so a closed one is not mistaken for a later file.
  const int handle = nextHandle_++;
  openFiles_[handle] =
      MemoryFile{std::string(name), held == contents_.end() ? std::string() : held->second};
  return OpenedFile{handle, FileStatus::Ok};
}

FileStatus MemoryFiles::cutToEmpty(int handle) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  file->bytes.clear();
  return FileStatus::Ok;
}

FileStatus MemoryFiles::write(int handle, std::string_view bytes) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  file->bytes.append(bytes);
  return FileStatus::Ok;
}

FileStatus MemoryFiles::close(int handle) {
  MemoryFile* file = fileOf(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  // With two handles on one name, the last close wins. The erase comes last because `file` points
  // into the erased entry; `held` lives in contents_ and stays.
  const std::string& held = contents_[file->name] = std::move(file->bytes);
  page::fileWritten(file->name, held);
  openFiles_.erase(handle);
  return FileStatus::Ok;
}

// An unknown handle is ignored here, not refused.
void MemoryFiles::abandon(int handle) {
  openFiles_.erase(handle);
}

}  // namespace varntess::platform
