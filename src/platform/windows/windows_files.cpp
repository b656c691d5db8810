#include "platform/windows/windows_files.h"

#include <windows.h>

#include <algorithm>

namespace varntess::platform {

namespace {

FileStatus statusOfOpenError(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return FileStatus::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_CANNOT_MAKE:
      return FileStatus::TooManyFiles;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileStatus::SharingViolation;
    default:
      return FileStatus::AccessRefused;
  }
}

FileStatus statusOfWriteError(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return FileStatus::MediumFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileStatus::SharingViolation;
    default:
      return FileStatus::AccessRefused;
  }
}

std::wstring wideOf(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

// What stands under the name decides whether it may be replaced: nothing, or a file this user may
// write and delete that nobody holds in a way that forbids it. A folder, a read-only file, a file
// that another program keeps open without sharing it, is refused here, at the open.
FileStatus checkReplaceable(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? FileStatus::Ok : statusOfOpenError(error);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return FileStatus::AccessRefused;
  }
  const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? FileStatus::Ok : statusOfOpenError(error);
  }
  ::CloseHandle(probe);
  return FileStatus::Ok;
}

std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring baseNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The fresh file is hidden only while it is written: it takes the name as a plain file.
bool showFile(HANDLE handle) {
  FILE_BASIC_INFO info{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) == FALSE) {
    return false;
  }
  info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  if (info.FileAttributes == 0) {
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != FALSE;
}

// Moves the fresh file over the name in one step. Windows refuses to replace a file while another
// program has it open, even one that allows it to be deleted: a reader that holds the old file
// for a moment (a viewer, a virus scanner, an indexer) is waited for, a short while.
bool moveIntoPlace(const wchar_t* temporary, const wchar_t* path) {
  constexpr int kMostAttempts = 100;
  constexpr DWORD kPauseMs = 2;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        FALSE) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        attempt == kMostAttempts) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(kPauseMs);
  }
}

}  // namespace

WindowsFiles::PendingFile* WindowsFiles::pendingFile(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) {
    return nullptr;
  }
  PendingFile& file = files_[static_cast<std::size_t>(handle)];
  return file.used.load() ? &file : nullptr;
}

// Creates the fresh file, hidden, under a name that did not exist: `.NAME.` with the process and
// a count.
void WindowsFiles::release(PendingFile& file) {
  file.used.store(false);
  file.handle = INVALID_HANDLE_VALUE;
  file.path.clear();
}

HANDLE WindowsFiles::createTemporary(PendingFile& file) {
  const std::wstring prefix = folderOf(file.path) + L"." + baseNameOf(file.path) + L".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = prefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++temporaryCount_);
    if (name.size() >= file.temporary.size()) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    std::copy(name.begin(), name.end(), file.temporary.begin());
    file.temporary[name.size()] = L'\0';
    const HANDLE handle = ::CreateFileW(file.temporary.data(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

OpenedFile WindowsFiles::open(std::string_view name) {
  const std::wstring path = wideOf(name);
  const FileStatus replaceable = checkReplaceable(path);
  if (replaceable != FileStatus::Ok) {
    return OpenedFile{-1, replaceable};
  }
  const auto free = std::find_if(files_.begin(), files_.end(),
                                 [](const PendingFile& file) { return !file.used.load(); });
  if (free == files_.end()) {
    return OpenedFile{-1, FileStatus::TooManyFiles};
  }
  PendingFile& file = *free;
  file.path = path;
  file.handle = createTemporary(file);
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    file.path.clear();
    return OpenedFile{-1, statusOfOpenError(error)};
  }
  file.used.store(true);
  return OpenedFile{static_cast<int>(free - files_.begin()), FileStatus::Ok};
}

FileStatus WindowsFiles::cutToEmpty(int handle) {
  PendingFile* file = pendingFile(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  LARGE_INTEGER start{};
  if (::SetFilePointerEx(file->handle, start, nullptr, FILE_BEGIN) == FALSE ||
      ::SetEndOfFile(file->handle) == FALSE) {
    return statusOfWriteError(::GetLastError());
  }
  return FileStatus::Ok;
}

FileStatus WindowsFiles::write(int handle, std::string_view bytes) {
  PendingFile* file = pendingFile(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
    DWORD written = 0;
    if (::WriteFile(file->handle, next, chunk, &written, nullptr) == FALSE) {
      return statusOfWriteError(::GetLastError());
    }
    if (written == 0) {
      return FileStatus::MediumFull;
    }
    next += written;
    left -= written;
  }
  return FileStatus::Ok;
}

FileStatus WindowsFiles::close(int handle) {
  PendingFile* file = pendingFile(handle);
  if (file == nullptr) {
    return FileStatus::AccessRefused;
  }
  FileStatus status = FileStatus::Ok;
  // The contents reach the medium before they take the name, so that no crash leaves a name with
  // half a file.
  if (::FlushFileBuffers(file->handle) == FALSE || !showFile(file->handle)) {
    status = statusOfWriteError(::GetLastError());
  }
  if (::CloseHandle(file->handle) == FALSE && status == FileStatus::Ok) {
    status = statusOfWriteError(::GetLastError());
  }
  if (status == FileStatus::Ok && !moveIntoPlace(file->temporary.data(), file->path.c_str())) {
    status = statusOfOpenError(::GetLastError());
  }
  if (status != FileStatus::Ok) {
    ::DeleteFileW(file->temporary.data());
  }
  release(*file);
  return status;
}

void WindowsFiles::abandon(int handle) {
  PendingFile* file = pendingFile(handle);
  if (file == nullptr) {
    return;
  }
  ::CloseHandle(file->handle);
  ::DeleteFileW(file->temporary.data());
  release(*file);
}

void WindowsFiles::removeUnfinished() {
  for (PendingFile& file : files_) {
    if (file.used.load()) {
      ::CloseHandle(file.handle);
      ::DeleteFileW(file.temporary.data());
    }
  }
}

}  // namespace varntess::platform
