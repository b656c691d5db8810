#pragma once

#include <cstdint>
#include <string_view>

namespace varntess {

// Every way a step of the run can fail. Each one ends the run with its fixed message.
//
// The whole table is kept, so that every failure has its message and form, but this port can
// raise only some of them:
//   raised    Overflow, Division by zero, Illegal function call (the arithmetic, the text and
//             music operations); Path/File access error, Path not found, Too many files,
//             Permission denied, Disk full (opening and writing E.TXT); Bad file name or
//             number, File already open (the file-number rules); Device unavailable (a file
//             opened with no file system attached, which the program itself never does)
//   complete  every other entry: the memory, string space and stack failures, the device and
//             disk faults of other devices, Bad file mode, and the start-up failures, which have
//             no cause on this machine
enum class Failure {
  // Full form: the message, then where in the program the failing step was called.
  IllegalFunctionCall,
  Overflow,
  DivisionByZero,
  OutOfMemory,
  OutOfStringSpace,
  StringFormulaTooComplex,
  StringSpaceCorrupt,
  OutOfStackSpace,
  DeviceTimeout,
  DeviceFault,
  OutOfPaper,
  DeviceIoError,
  DiskFull,
  TooManyFiles,
  DeviceUnavailable,
  PermissionDenied,
  DiskNotReady,
  DiskMediaError,
  PathFileAccessError,
  PathNotFound,
  BadFileNameOrNumber,
  BadFileMode,
  FileAlreadyOpen,
  // Start-up form: the message alone.
  RequiresDos210,
  StartupOutOfMemory,
  DosMemoryArenaError,
  FarHeapCorrupt,
};

std::string_view failureMessage(Failure failure);

// The start-up form prints the message alone and ends without the key prompt.
bool isStartupForm(Failure failure);

// A place in the program where a failing step was called, shown as "SSSS:OOOO". Every place has a
// fixed number, so a report names the same place in every build. Segment 1 is the driver, 2 the
// eigen analysis and 3 the base-2 rendering; the services mark no place of their own, so a failure
// inside one is reported at the place that its caller marked.
struct CallSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(CallSite, CallSite) = default;
};

// The failure on its way from the failing operation to the run frame's report.
struct RunError {
  Failure failure;
  CallSite site;
};

// The program's steps mark where they are before calling an operation that can fail; a failure
// is reported at the last marked place.
void enterCallSite(CallSite site);

// Ends the current step: the run frame catches the error, reports it and ends the run.
[[noreturn]] void raiseRunError(Failure failure);

// The failure at the last marked place, for one that reaches the run frame as another exception
// (memory that ran out).
RunError runErrorAtCurrentSite(Failure failure);

}  // namespace varntess
