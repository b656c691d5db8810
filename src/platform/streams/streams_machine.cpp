#include "platform/streams/streams_machine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "services/screen.h"

namespace varntess::platform {

namespace {

// The pause of a key wait that nothing can wake: the run never asks for one here (standard input
// is never the console), but a wait that came would sleep, not spin.
constexpr std::chrono::milliseconds kPollPause{50};

FileStatus statusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileStatus::PathNotFound;
    case EMFILE:
    case ENFILE:
    case ENOSPC:
      return FileStatus::TooManyFiles;
    default:
      return FileStatus::AccessRefused;
  }
}

// Whether a file of that name may be written: one that is there opens for update (neither cut nor
// made, and without waiting for a reader of a pipe); one that is not there is left to the fresh
// file.
FileStatus nameMayBeWritten(const std::string& name) {
  errno = 0;
  std::FILE* file = std::fopen(name.c_str(), "r+b");
  if (file != nullptr) {
    std::fclose(file);
    return FileStatus::Ok;
  }
  return errno == ENOENT ? FileStatus::Ok : statusOfOpenError(errno);
}

// A file of a new name beside `name` (the C library's exclusive mode: never one that is there).
std::FILE* openFreshFile(const std::string& name, std::string& freshName, int& error) {
  for (unsigned number = 1;; ++number) {
    freshName = name + "." + std::to_string(number) + ".tmp";
    errno = 0;
    std::FILE* file = std::fopen(freshName.c_str(), "wbx");
    if (file != nullptr || errno != EEXIST) {
      error = errno;
      return file;
    }
  }
}

}  // namespace

ConsoleKind StreamsMachine::startConsole() {
  return ConsoleKind{};
}

void StreamsMachine::showScreen(const Screen& /*screen*/, std::string_view newBytes) {
  std::fwrite(newBytes.data(), 1, newBytes.size(), stdout);
  std::fflush(stdout);
}

void StreamsMachine::stopConsole(const Screen& /*screen*/) {
  std::fflush(stdout);
}

KeyPoll StreamsMachine::pollKeyEvent() {
  KeyPoll poll;
  poll.inputGone = true;  // no console, so no console key will come
  return poll;
}

void StreamsMachine::discardKeys() {}

// The C library's read waits in the system until a byte or the end comes: the key wait sleeps.
std::optional<char> StreamsMachine::readRedirectedByte() {
  const int byte = std::fgetc(stdin);
  if (byte == EOF) {
    return std::nullopt;
  }
  return static_cast<char>(byte);
}

WakeReason StreamsMachine::waitBetweenPolls() {
  std::this_thread::sleep_for(kPollPause);
  return WakeReason::TimePassed;
}

OpenedFile StreamsMachine::openFileForWriting(std::string_view name) {
  PendingFile pending;
  pending.name = std::string(name);
  if (const FileStatus status = nameMayBeWritten(pending.name); status != FileStatus::Ok) {
    return OpenedFile{-1, status};
  }
  int error = 0;
  pending.file = openFreshFile(pending.name, pending.freshName, error);
  if (pending.file == nullptr) {
    return OpenedFile{-1, statusOfOpenError(error)};
  }
  files_.push_back(std::move(pending));
  return OpenedFile{static_cast<int>(files_.size()), FileStatus::Ok};
}

// The fresh file opened again for writing, which cuts it.
FileStatus StreamsMachine::cutFileToEmpty(int handle) {
  PendingFile& pending = pendingFile(handle);
  pending.file = std::freopen(pending.freshName.c_str(), "wb", pending.file);
  return pending.file != nullptr ? FileStatus::Ok : FileStatus::AccessRefused;
}

FileStatus StreamsMachine::writeFileBytes(int handle, std::string_view bytes) {
  PendingFile& pending = pendingFile(handle);
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), pending.file);
  return written == bytes.size() ? FileStatus::Ok : FileStatus::MediumFull;
}

FileStatus StreamsMachine::closeFile(int handle) {
  PendingFile& pending = pendingFile(handle);
  const bool flushed = std::fclose(std::exchange(pending.file, nullptr)) == 0;
  errno = 0;
  if (!flushed || std::rename(pending.freshName.c_str(), pending.name.c_str()) != 0) {
    const FileStatus status = flushed ? statusOfOpenError(errno) : FileStatus::MediumFull;
    std::remove(pending.freshName.c_str());
    return status;
  }
  return FileStatus::Ok;
}

void StreamsMachine::abandonFile(int handle) {
  PendingFile& pending = pendingFile(handle);
  if (pending.file != nullptr) {
    std::fclose(std::exchange(pending.file, nullptr));
  }
  std::remove(pending.freshName.c_str());
}

bool StreamsMachine::displayStale() {
  return false;  // a byte stream shows nothing that can go stale
}

StreamsMachine::PendingFile& StreamsMachine::pendingFile(int handle) {
  return files_.at(static_cast<std::size_t>(handle - 1));
}

}  // namespace varntess::platform
