#include "platform/linux/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/linux/terminal_guard.h"

namespace varntess::platform {

namespace {

FileStatus statusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return FileStatus::PathNotFound;
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT:
      return FileStatus::TooManyFiles;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return FileStatus::SharingViolation;
    default:
      return FileStatus::AccessRefused;
  }
}

FileStatus statusOfWriteError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileStatus::MediumFull;
    case EBUSY:
    case EAGAIN:
      return FileStatus::SharingViolation;
    default:
      return FileStatus::AccessRefused;
  }
}

// A file being written: its bytes go to a fresh file beside the named one, which takes the name
// in one rename when the file is closed. Until then the old file under the name is whole, a
// reader only ever sees the old or the new contents, and a link of that name is replaced rather
// than written through.
struct PendingFile {
  int handle = -1;
  std::string path;           // the name given
  std::string temporaryPath;  // the fresh file in the same directory
};

std::vector<PendingFile> pendingFiles;
unsigned temporaryCount = 0;

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return path.substr(0, slash + 1);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What stands under the name now decides whether it may be replaced: nothing, a symbolic link (the
// link itself is replaced) or a regular file this user may write. A directory, a FIFO, a device
// or a socket is refused without being opened, so nothing can block here.
FileStatus checkReplaceable(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? FileStatus::Ok : statusOfOpenError(errno);
  }
  if (S_ISLNK(info.st_mode)) {
    return FileStatus::Ok;
  }
  if (!S_ISREG(info.st_mode)) {
    return FileStatus::AccessRefused;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return statusOfOpenError(errno);
  }
  return FileStatus::Ok;
}

// Creates the fresh file, with the permissions a new file gets (0666 less the umask). Its name is
// hidden and new: an existing file of that name is never opened.
int createTemporary(const std::string& path, std::string& temporaryPath) {
  const std::string prefix = directoryOf(path) + "." + baseNameOf(path) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    temporaryPath = prefix + std::to_string(::getpid()) + "-" + std::to_string(++temporaryCount) +
                    "-" + std::to_string(now.tv_nsec % 1000000);
    int handle = -1;
    do {
      handle =
          ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle >= 0 || errno != EEXIST) {
      return handle;
    }
  }
  errno = EEXIST;
  return -1;
}

std::vector<PendingFile>::iterator pendingFile(int handle) {
  return std::find_if(pendingFiles.begin(), pendingFiles.end(),
                      [handle](const PendingFile& file) { return file.handle == handle; });
}

// Writes with the file-size signal held back in this thread: a write beyond the size limit then
// fails with EFBIG, which is a full medium, instead of ending the process. The signal that such
// a write sends is taken out again; one sent to the process from outside still ends it.
FileStatus writeWithSizeSignalHeld(int handle, std::string_view bytes) {
  sigset_t sizeSignal;
  sigemptyset(&sizeSignal);
  sigaddset(&sizeSignal, SIGXFSZ);
  sigset_t previousMask;
  ::pthread_sigmask(SIG_BLOCK, &sizeSignal, &previousMask);
  FileStatus status = FileStatus::Ok;
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = ::write(handle, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EFBIG) {
        const timespec noWait{0, 0};
        ::sigtimedwait(&sizeSignal, nullptr, &noWait);
      }
      status = statusOfWriteError(errno);
      break;
    }
    if (written == 0) {
      status = FileStatus::MediumFull;
      break;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return status;
}

}  // namespace

OpenedFile openFileForWriting(std::string_view name) {
  PendingFile file;
  file.path = std::string(name);
  const FileStatus replaceable = checkReplaceable(file.path);
  if (replaceable != FileStatus::Ok) {
    return OpenedFile{-1, replaceable};
  }
  file.handle = createTemporary(file.path, file.temporaryPath);
  if (file.handle < 0) {
    return OpenedFile{-1, statusOfOpenError(errno)};
  }
  pendingFiles.push_back(file);
  noteUnfinishedFile(pendingFiles.back().temporaryPath.c_str());
  return OpenedFile{file.handle, FileStatus::Ok};
}

FileStatus cutFileToEmpty(int handle) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    return FileStatus::AccessRefused;
  }
  // Only a regular file has a length to cut.
  if (!S_ISREG(info.st_mode)) {
    return FileStatus::Ok;
  }
  if (::ftruncate(handle, 0) != 0) {
    return statusOfWriteError(errno);
  }
  return FileStatus::Ok;
}

FileStatus writeFileBytes(int handle, std::string_view bytes) {
  return writeWithSizeSignalHeld(handle, bytes);
}

FileStatus closeFile(int handle) {
  const auto pending = pendingFile(handle);
  FileStatus status = FileStatus::Ok;
  // The contents reach the medium before they take the name, so that no crash leaves a name
  // with half a file.
  if (pending != pendingFiles.end() && ::fdatasync(handle) != 0 && errno != EINVAL) {
    status = statusOfWriteError(errno);
  }
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(handle) != 0 && errno != EINTR && status == FileStatus::Ok) {
    status = statusOfWriteError(errno);
  }
  if (pending == pendingFiles.end()) {
    return status;
  }
  if (status == FileStatus::Ok &&
      ::rename(pending->temporaryPath.c_str(), pending->path.c_str()) != 0) {
    status = statusOfWriteError(errno);
  }
  if (status != FileStatus::Ok) {
    ::unlink(pending->temporaryPath.c_str());
  }
  noteUnfinishedFile(nullptr);
  pendingFiles.erase(pending);
  return status;
}

void abandonFile(int handle) {
  ::close(handle);
  const auto pending = pendingFile(handle);
  if (pending != pendingFiles.end()) {
    ::unlink(pending->temporaryPath.c_str());
    noteUnfinishedFile(nullptr);
    pendingFiles.erase(pending);
  }
}

}  // namespace varntess::platform
