#include "platform/linux/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

}  // namespace

OpenedFile openFileForWriting(std::string_view name) {
  const std::string path(name);
  int handle;
  do {
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    return OpenedFile{-1, statusOfOpenError(errno)};
  }
  return OpenedFile{handle, FileStatus::Ok};
}

FileStatus cutFileToEmpty(int handle) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    return FileStatus::AccessRefused;
  }
  // Only a regular file has a length to cut; a device such as a printer or /dev/full has none.
  if (!S_ISREG(info.st_mode)) {
    return FileStatus::Ok;
  }
  if (::ftruncate(handle, 0) != 0) {
    return statusOfWriteError(errno);
  }
  return FileStatus::Ok;
}

FileStatus writeFileBytes(int handle, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = ::write(handle, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return statusOfWriteError(errno);
    }
    if (written == 0) {
      return FileStatus::MediumFull;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return FileStatus::Ok;
}

FileStatus closeFile(int handle) {
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(handle) != 0 && errno != EINTR) {
    return statusOfWriteError(errno);
  }
  return FileStatus::Ok;
}

}  // namespace varntess::platform
