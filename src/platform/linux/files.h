#pragma once

#include <string_view>

#include "services/machine.h"

// The file system as the print channels need it: open a file for writing, cut it to length 0,
// write bytes, close it; each failure told apart by its kind. A file is written as a fresh file
// beside the named one and takes the name when it is closed: the old file stays whole until then
// and after any failure, and a link of that name is replaced, never written through. The fresh
// file keeps the old one's permissions, and its owner and group where the process may set them;
// fresh files that ended runs left beside the name are removed. Where the directory refuses a
// fresh file, an old regular file that this user may write is written in place.
namespace varntess::platform {

OpenedFile openFileForWriting(std::string_view name);
FileStatus cutFileToEmpty(int handle);
FileStatus writeFileBytes(int handle, std::string_view bytes);
// Puts the file in place under its name.
FileStatus closeFile(int handle);
// Closes the file without putting it in place: the file under the name keeps what it held (a
// file written in place, what it holds now).
void abandonFile(int handle);

}  // namespace varntess::platform
