#include "platform/linux/leftover_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace varntess::platform {

namespace {

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hidden name of the fresh files beside `path` up to their numbers: "." + name + ".". The
// numbers that follow are the writing process's id, its start time and a count within it, as
// "<pid>-<start>-<count>".
std::string temporaryPrefix(const std::string& path) {
  std::string prefix = ".";
  prefix += baseNameOf(path);
  prefix += '.';
  return prefix;
}

// Whether the run that made a fresh file with these numbers may still be writing it: its process
// is there and is the same process (it started when the name says; a later process given the same
// id started later). Where that cannot be told, the run is taken to be there.
bool writerMayLive(long pid, std::uint64_t startTicks) {
  if (pid > INT32_MAX) {
    return true;
  }
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
    return false;
  }
  const std::optional<std::uint64_t> liveStart = processStartTicks(pid);
  return !liveStart || *liveStart == startTicks;
}

// Removes the fresh file `name` in `directoryFd` if it is a regular file that no writer holds: its
// writer locks it from its creation to its rename, and the lock goes with the writer's process,
// however that ends. The lock is what decides where the process ids say the writer is gone but
// cannot be trusted (a run in another process-id namespace, an emulator's view of the process
// table): a file still locked is never removed.
void removeIfUnheld(int directoryFd, const char* name) {
  const int handle =
      ::openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    return;
  }
  struct stat info = {};
  if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) &&
      ::flock(handle, LOCK_EX | LOCK_NB) == 0) {
    ::unlinkat(directoryFd, name, 0);
  }
  ::close(handle);
}

}  // namespace

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return path.substr(0, slash + 1);
}

std::string temporaryPathPrefix(const std::string& path) {
  return directoryOf(path) + temporaryPrefix(path);
}

std::optional<std::uint64_t> processStartTicks(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command's name, in parentheses, may hold spaces and parentheses itself: the fields are
  // counted from the last ')'. The state is the first of them, the start time the twentieth.
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) {
    return std::nullopt;
  }
  for (int field = 0; field < 20; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) {
      return std::nullopt;
    }
  }
  std::uint64_t ticks = 0;
  const char* first = stat.data() + at + 1;
  const char* last = stat.data() + stat.size();
  const auto [end, error] = std::from_chars(first, last, ticks);
  if (error != std::errc{} || end == first) {
    return std::nullopt;
  }
  return ticks;
}

bool readTemporaryNumbers(std::string_view numbers, long& pid, std::uint64_t& startTicks) {
  std::uint64_t count = 0;
  const char* at = numbers.data();
  const char* end = numbers.data() + numbers.size();
  for (int part = 0; part < 3; ++part) {
    if (at == end || *at < '0' || *at > '9') {
      return false;
    }
    const auto result = part == 0   ? std::from_chars(at, end, pid)
                        : part == 1 ? std::from_chars(at, end, startTicks)
                                    : std::from_chars(at, end, count);
    if (result.ec != std::errc{}) {
      return false;
    }
    at = result.ptr;
    if (part < 2) {
      if (at == end || *at != '-') {
        return false;
      }
      ++at;
    }
  }
  return at == end && pid > 0;
}

void removeLeftoverTemporaries(const std::string& path) {
  const std::string directory = directoryOf(path);
  const int directoryFd =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) {
    return;
  }
  DIR* entries = ::fdopendir(directoryFd);
  if (entries == nullptr) {
    ::close(directoryFd);
    return;
  }
  const std::string prefix = temporaryPrefix(path);
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name(entry->d_name);
    long pid = 0;
    std::uint64_t startTicks = 0;
    if (name.substr(0, prefix.size()) != prefix ||
        !readTemporaryNumbers(name.substr(prefix.size()), pid, startTicks) ||
        writerMayLive(pid, startTicks)) {
      continue;
    }
    removeIfUnheld(directoryFd, entry->d_name);
  }
  ::closedir(entries);
}

}  // namespace varntess::platform
