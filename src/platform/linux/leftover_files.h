#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The fresh files that a run writes beside a file before they take its name, and the sweep that
// removes those that ended runs left behind. A fresh file's name is hidden and says who wrote it:
// "." + name + "." + "<pid>-<start>-<count>", the writing process's id, its start in clock ticks
// since the boot, and a count within the process.
namespace varntess::platform {

// The folder part of `path`, with its last slash; empty for a name without one.
std::string directoryOf(const std::string& path);

// The fresh files' names beside `path` up to their numbers, with the directory: "dir/.name.".
std::string temporaryPathPrefix(const std::string& path);

// When the process `pid` started, in clock ticks since the boot: the same number for as long as
// that process lives, and another for a later process that is given the same id. None when the
// process is gone or cannot be looked at.
std::optional<std::uint64_t> processStartTicks(long pid);

// Reads "<pid>-<start>-<count>", each a number of digits only and the id above 0; false for
// anything else.
bool readTemporaryNumbers(std::string_view numbers, long& pid, std::uint64_t& startTicks);

// Removes the fresh files beside `path` that a run left when it was ended without a chance to
// clean up (by SIGKILL, say, or a power cut): regular files of exactly the hidden name pattern
// whose writer is gone and holds no lock on them. Another run's file that may still be in use, a
// file of any other name and anything that is not a regular file (a link, say) stay. What cannot
// be removed stays too.
void removeLeftoverTemporaries(const std::string& path);

}  // namespace varntess::platform
