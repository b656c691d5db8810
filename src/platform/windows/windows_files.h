#pragma once

#include <string_view>

#include "services/machine.h"

// The file system as the print channels need it, on Windows: a file is written as a fresh hidden
// file beside the named one (created new, never opened if it exists), flushed to the medium and
// then moved over the name in one step. The old file stays whole until then and after any
// failure, and a reader sees the old contents or the new, never half of them. Windows' errors are
// told apart into the kinds the run reports.
namespace varntess::platform {

OpenedFile openWindowsFile(std::string_view name);
FileStatus cutWindowsFile(int handle);
FileStatus writeWindowsFile(int handle, std::string_view bytes);
// Puts the file in place under its name.
FileStatus closeWindowsFile(int handle);
// Closes the file without putting it in place: the file under the name keeps what it held.
void abandonWindowsFile(int handle);
// Removes the fresh files of an unfinished write; safe from the console's control handler, which
// Windows runs on a thread of its own when the console closes.
void removeUnfinishedWindowsFiles();

}  // namespace varntess::platform
