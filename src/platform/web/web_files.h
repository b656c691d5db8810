#pragma once

#include <string_view>

#include "services/machine.h"

// The files of the page: kept in memory, each written file handed to the page when it is closed
// (E.TXT becomes a download link). Opening never fails for want of room or rights.
namespace varntess::platform {

OpenedFile openMemoryFile(std::string_view name);
FileStatus cutMemoryFile(int handle);
FileStatus writeMemoryFile(int handle, std::string_view bytes);
FileStatus closeMemoryFile(int handle);

}  // namespace varntess::platform
