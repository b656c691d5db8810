#pragma once

#include <string_view>

#include "services/machine.h"

// The files of the page, kept in memory. What is written through a handle replaces the file of
// that name when the handle is closed, and then goes to the page (E.TXT becomes a download link);
// a handle given up after a failed write leaves the name as it was and gives the page nothing.
// Opening never fails for want of room or rights.
namespace varntess::platform {

OpenedFile openMemoryFile(std::string_view name);
FileStatus cutMemoryFile(int handle);
FileStatus writeMemoryFile(int handle, std::string_view bytes);
FileStatus closeMemoryFile(int handle);
void abandonMemoryFile(int handle);

}  // namespace varntess::platform
