#pragma once

#include <cstddef>
#include <string>

// The file system as the print channels need it: open or create a file for writing without
// cutting it, cut it to length 0, write bytes, close it; each failure told apart by its kind.
namespace varntess::platform {

enum class FileStatus {
  Ok,
  PathNotFound,      // a directory of the path does not exist
  TooManyFiles,      // no handle free, or the directory cannot take a new entry
  SharingViolation,  // refused because another user holds the file
  AccessRefused,     // refused otherwise: read-only, a directory of that name, ...
  MediumFull,        // fewer bytes written than given
};

struct OpenedFile {
  int handle = -1;
  FileStatus status = FileStatus::Ok;
};

OpenedFile openFileForWriting(const std::string& name);
FileStatus cutFileToEmpty(int handle);
FileStatus writeFileBytes(int handle, const char* data, std::size_t size);
FileStatus closeFile(int handle);

}  // namespace varntess::platform
