#include "platform/linux/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/leftover_files.h"
#include "platform/linux/process_signals.h"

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

// What stands under the name now decides whether it may be replaced: nothing, a symbolic link (the
// link itself is replaced) or a regular file this user may write, whose status `regularFile` then
// holds. A directory, a FIFO, a device or a socket is refused without being opened, so nothing can
// block here.
FileStatus checkReplaceable(const std::string& path, std::optional<struct stat>& regularFile) {
  struct stat info = {};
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
  regularFile = info;
  return FileStatus::Ok;
}

// The file-size signal held back in this thread for as long as it lives: a write beyond the size
// limit then fails with EFBIG, which is a full medium, instead of ending the process. The signal
// that such a write sends is taken out again; one sent to the process from outside still ends it.
class SizeSignalHeld {
 public:
  SizeSignalHeld() {
    sigemptyset(&sizeSignal_);
    sigaddset(&sizeSignal_, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &sizeSignal_, &previousMask_);
  }
  ~SizeSignalHeld() { ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr); }
  SizeSignalHeld(const SizeSignalHeld&) = delete;
  SizeSignalHeld& operator=(const SizeSignalHeld&) = delete;
  // After a call that failed with EFBIG: takes back the signal it sent.
  void takeBackSignal() {
    const timespec noWait{0, 0};
    ::sigtimedwait(&sizeSignal_, nullptr, &noWait);
  }

 private:
  sigset_t sizeSignal_{};
  sigset_t previousMask_{};
};

FileStatus writeWithSizeSignalHeld(int handle, std::string_view bytes) {
  SizeSignalHeld held;
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = ::write(handle, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EFBIG) {
        held.takeBackSignal();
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

// This process's start, for the names of its fresh files. Read with the file-size signal held:
// under an emulator such as qemu-user, a process's own /proc entry is written out to a file first,
// which the size limit refuses like any other write.
std::uint64_t ownStartTicks() {
  SizeSignalHeld held;
  const std::optional<std::uint64_t> ticks = processStartTicks(::getpid());
  if (!ticks) {
    held.takeBackSignal();
  }
  return ticks.value_or(0);
}

// open(2), again after an interruption by a signal.
int openUninterrupted(const std::string& path, int flags, mode_t mode = 0) {
  int handle = -1;
  do {
    handle = ::open(path.c_str(), flags, mode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// A new file under `path`, with the permissions a new file gets (0666 less the umask): never an
// existing file, nor one through a link.
int createNew(const std::string& path) {
  return openUninterrupted(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Creates the fresh file, with the permissions a new file gets (0666 less the umask). Its name is
// hidden and new: an existing file of that name is never opened.
int createTemporary(const std::string& path, std::string& temporaryPath, unsigned& count) {
  const std::string prefix = temporaryPathPrefix(path);
  const std::string process =
      std::to_string(::getpid()) + "-" + std::to_string(ownStartTicks()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryPath = prefix + process + std::to_string(++count);
    const int handle = createNew(temporaryPath);
    if (handle >= 0) {
      // Held until the file is renamed or removed, so that no other run takes it for a leftover.
      ::flock(handle, LOCK_EX | LOCK_NB);
      return handle;
    }
    if (errno != EEXIST) {
      return handle;
    }
  }
  errno = EEXIST;
  return -1;
}

// Where the kernel keeps a file's access ACL, in the form its getxattr and setxattr use.
constexpr const char* kAccessAclName = "system.posix_acl_access";

// The access ACL of the file at `path` as the kernel keeps it; none for a file with only its mode
// (or a file system without ACLs).
std::optional<std::vector<char>> accessAclOf(const std::string& path) {
  const ssize_t size = ::lgetxattr(path.c_str(), kAccessAclName, nullptr, 0);
  if (size <= 0) {
    return std::nullopt;
  }
  std::vector<char> acl(static_cast<std::size_t>(size));
  const ssize_t read = ::lgetxattr(path.c_str(), kAccessAclName, acl.data(), acl.size());
  if (read <= 0) {
    return std::nullopt;
  }
  acl.resize(static_cast<std::size_t>(read));
  return acl;
}

// The fresh file that replaces `old` (at `path`) takes its permission bits and its access ACL,
// and its owner and group as far as this process may set them (root may give the file back to
// its owner; a user may give it a group of their own), as an editor does. With an ACL the mode's
// group bits are the ACL's mask, so the ACL is set after the mode and puts the owning group's own
// entry back. Where the group cannot be kept, the group's permissions become those of everyone
// else and no ACL is copied, so that no group is let read what it could not before; the same where
// the ACL cannot be set. A fresh file that took named entries from the folder's default ACL loses
// them when the old file had none.
void keepOwnerAndMode(int handle, const struct stat& old, const std::string& path) {
  struct stat now = {};
  const bool groupKept = ::fchown(handle, old.st_uid, old.st_gid) == 0 ||
                         ::fchown(handle, static_cast<uid_t>(-1), old.st_gid) == 0 ||
                         (::fstat(handle, &now) == 0 && now.st_gid == old.st_gid);
  const mode_t mode = old.st_mode & 0777;
  const mode_t groupAsOthers = (mode & 0707) | ((mode & 07) << 3);
  const std::optional<std::vector<char>> acl = groupKept ? accessAclOf(path) : std::nullopt;
  if (!acl) {
    ::fremovexattr(handle, kAccessAclName);
  }
  ::fchmod(handle, groupKept ? mode : groupAsOthers);
  if (acl && ::fsetxattr(handle, kAccessAclName, acl->data(), acl->size(), 0) != 0) {
    ::fremovexattr(handle, kAccessAclName);
    ::fchmod(handle, groupAsOthers);
  }
}

// Whether the folder of `path` only takes new names (append-only, chattr +a): it refuses every
// rename and removal, so a fresh file made there could neither take the name nor go again.
bool inAppendOnlyFolder(const std::string& path) {
  const std::string folder = directoryOf(path);
  const int handle =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) {
    return false;
  }
  int flags = 0;
  const bool appendOnly =
      ::ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  ::close(handle);
  return appendOnly;
}

// Whether the folder of `path` is sticky (as /tmp, mode 1777) in a way that keeps this user from
// replacing `existing`: there only the file's owner, the folder's owner or root may rename over
// it, so a fresh file made there could never take the name.
bool stickyFolderKeepsTheName(const std::string& path, const struct stat& existing) {
  const std::string folder = directoryOf(path);
  struct stat info = {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || (info.st_mode & S_ISVTX) == 0) {
    return false;
  }
  const uid_t user = ::geteuid();
  return user != 0 && existing.st_uid != user && info.st_uid != user;
}

// Opens the regular file under the name for writing in place, without cutting it: never a link
// (O_NOFOLLOW) and never anything but a regular file, checked on what was opened. The open does
// not wait (a FIFO put there meanwhile is refused at once).
int openInPlace(const std::string& path) {
  const int handle = openUninterrupted(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) {
    return -1;
  }
  struct stat info = {};
  const int flags = ::fcntl(handle, F_GETFL);
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

}  // namespace

std::vector<PendingFiles::PendingFile>::iterator PendingFiles::pendingFile(int handle) {
  return std::find_if(files_.begin(), files_.end(),
                      [handle](const PendingFile& file) { return file.handle == handle; });
}

OpenedFile PendingFiles::open(std::string_view name) {
  PendingFile file;
  file.path = std::string(name);
  std::optional<struct stat> regularFile;
  const FileStatus replaceable = checkReplaceable(file.path, regularFile);
  if (replaceable != FileStatus::Ok) {
    return OpenedFile{-1, replaceable};
  }
  // Where no fresh file could take the name (an append-only folder; a sticky one, for another
  // user's file), the file is written in place, or made under its name when it is new.
  if (inAppendOnlyFolder(file.path) ||
      (regularFile && stickyFolderKeepsTheName(file.path, *regularFile))) {
    file.handle = regularFile ? openInPlace(file.path) : createNew(file.path);
    if (file.handle < 0) {
      return OpenedFile{-1, statusOfOpenError(errno)};
    }
    files_.push_back(file);
    return OpenedFile{file.handle, FileStatus::Ok};
  }
  removeLeftoverTemporaries(file.path);
  file.handle = createTemporary(file.path, file.temporaryPath, temporaryCount_);
  if (file.handle < 0) {
    const int error = errno;
    // A directory that this user may not write refuses the fresh file, not the file in place.
    if ((error == EACCES || error == EPERM) && regularFile) {
      file.handle = openInPlace(file.path);
      file.temporaryPath.clear();
    }
    if (file.handle < 0) {
      return OpenedFile{-1, statusOfOpenError(error)};
    }
    files_.push_back(file);
    return OpenedFile{file.handle, FileStatus::Ok};
  }
  if (regularFile) {
    keepOwnerAndMode(file.handle, *regularFile, file.path);
  }
  files_.push_back(file);
  noteUnfinishedFile(files_.back().temporaryPath.c_str());
  return OpenedFile{file.handle, FileStatus::Ok};
}

FileStatus PendingFiles::cutToEmpty(int handle) {
  struct stat info = {};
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

FileStatus PendingFiles::write(int handle, std::string_view bytes) {
  return writeWithSizeSignalHeld(handle, bytes);
}

FileStatus PendingFiles::close(int handle) {
  const auto pending = pendingFile(handle);
  const bool replacing = pending != files_.end() && !pending->temporaryPath.empty();
  FileStatus status = FileStatus::Ok;
  // The contents reach the medium before the file is done: before a fresh file takes the name,
  // so that no crash leaves a name with half a file, and before a file written in place is
  // called written, so that a failure to store it is reported.
  if (pending != files_.end() && ::fdatasync(handle) != 0 && errno != EINVAL) {
    status = statusOfWriteError(errno);
  }
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(handle) != 0 && errno != EINTR && status == FileStatus::Ok) {
    status = statusOfWriteError(errno);
  }
  if (pending == files_.end()) {
    return status;
  }
  if (replacing) {
    if (status == FileStatus::Ok &&
        ::rename(pending->temporaryPath.c_str(), pending->path.c_str()) != 0) {
      status = statusOfWriteError(errno);
    }
    if (status != FileStatus::Ok) {
      ::unlink(pending->temporaryPath.c_str());
    }
    noteUnfinishedFile(nullptr);
  }
  files_.erase(pending);
  return status;
}

void PendingFiles::abandon(int handle) {
  ::close(handle);
  const auto pending = pendingFile(handle);
  if (pending != files_.end()) {
    if (!pending->temporaryPath.empty()) {
      ::unlink(pending->temporaryPath.c_str());
      noteUnfinishedFile(nullptr);
    }
    files_.erase(pending);
  }
}

}  // namespace varntess::platform
