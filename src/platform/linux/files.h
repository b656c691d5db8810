#pragma once

#include <string_view>

#include "services/machine.h"

// The file system as the print channels need it: open or create a file for writing without
// cutting it, cut it to length 0, write bytes, close it; each failure told apart by its kind.
namespace varntess::platform {

OpenedFile openFileForWriting(std::string_view name);
FileStatus cutFileToEmpty(int handle);
FileStatus writeFileBytes(int handle, std::string_view bytes);
FileStatus closeFile(int handle);

}  // namespace varntess::platform
