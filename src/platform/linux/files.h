#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/machine.h"

// The file system as the print channels need it: open a file for writing, cut it to length 0,
// write bytes, close it; each failure told apart by its kind. A file is written as a fresh file
// beside the named one and takes the name when it is closed: the old file stays whole until then
// and after any failure, and a link of that name is replaced, never written through. The fresh
// file keeps the old one's permissions, and its owner and group where the process may set them;
// fresh files that ended runs left beside the name are removed. Where the directory refuses a
// fresh file, an old regular file that this user may write is written in place; so is the file in
// a directory that only takes new names (append-only), where a new one is made under its name.
namespace varntess::platform {

// The files open for writing, each with where its bytes go until it is closed.
class PendingFiles {
 public:
  OpenedFile open(std::string_view name);
  FileStatus cutToEmpty(int handle);
  FileStatus write(int handle, std::string_view bytes);
  // Puts the file in place under its name.
  FileStatus close(int handle);
  // Closes the file without putting it in place: the file under the name keeps what it held (a
  // file written in place, what it holds now).
  void abandon(int handle);

 private:
  // A file being written: to a fresh file beside the named one (which takes the name when it is
  // closed, in one rename, so that a reader only ever sees the old or the new contents), or in
  // place.
  struct PendingFile {
    int handle = -1;
    std::string path;           // the name given
    std::string temporaryPath;  // the fresh file in the same directory; empty when written in place
  };
  std::vector<PendingFile>::iterator pendingFile(int handle);

  std::vector<PendingFile> files_;
  // The fresh files made so far, the last number of their names.
  unsigned temporaryCount_ = 0;
};

}  // namespace varntess::platform
