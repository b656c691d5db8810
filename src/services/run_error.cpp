/*
 * Failures travel as exceptions that carry their place: steps record a site in one shared
 * variable, and raising a failure pairs it with whatever site was recorded last. The run frame's
 * report then takes its text from the message table and uses the start-up test to decide whether
 * the place is shown.
 */
#include "services/run_error.h"

namespace varntess {

namespace {
// Holds one site, not a stack: a mark made inside a nested step stays in force after that step
// returns, until the next mark. Before the first mark it is 0:0, reported as "0000:0000".
CallSite gCurrentSite{};
}  // namespace

std::string_view failureMessage(Failure failure) {
  switch (failure) {
    case Failure::IllegalFunctionCall:
      return "Illegal function call";
    case Failure::Overflow:
      return "Overflow";
    case Failure::DivisionByZero:
      return "Division by zero";
    // Both share one text, but only OutOfMemory is reported with an address, since isStartupForm
    // picks out the other.
    case Failure::OutOfMemory:
    case Failure::StartupOutOfMemory:
      return "Out of memory";
    case Failure::OutOfStringSpace:
      return "Out of string space";
    case Failure::StringFormulaTooComplex:
      return "String formula too complex";
    case Failure::StringSpaceCorrupt:
      return "String space corrupt";
    case Failure::OutOfStackSpace:
      return "Out of stack space";
    case Failure::DeviceTimeout:
      return "Device timeout";
    case Failure::DeviceFault:
      return "Device fault";
    case Failure::OutOfPaper:
      return "Out of paper";
    case Failure::DeviceIoError:
      return "Device I/O error";
    case Failure::DiskFull:
      return "Disk full";
    case Failure::TooManyFiles:
      return "Too many files";
    case Failure::DeviceUnavailable:
      return "Device unavailable";
    case Failure::PermissionDenied:
      return "Permission denied";
    case Failure::DiskNotReady:
      return "Disk not ready";
    case Failure::DiskMediaError:
      return "Disk-media error";
    case Failure::PathFileAccessError:
      return "Path/File access error";
    case Failure::PathNotFound:
      return "Path not found";
    case Failure::BadFileNameOrNumber:
      return "Bad file name or number";
    case Failure::BadFileMode:
      return "Bad file mode";
    case Failure::FileAlreadyOpen:
      return "File already open";
    case Failure::RequiresDos210:
      return "Requires DOS 2.10 or later";
    case Failure::DosMemoryArenaError:
      return "DOS memory-arena error";
    case Failure::FarHeapCorrupt:
      return "Far heap corrupt";
  }
  // Reached only by a value that is no enumerator; without a default label, compilers can warn
  // when a new failure lacks its case.
  return "Overflow";
}

bool isStartupForm(Failure failure) {
  return failure == Failure::RequiresDos210 || failure == Failure::StartupOutOfMemory ||
         failure == Failure::DosMemoryArenaError || failure == Failure::FarHeapCorrupt;
}

void enterCallSite(CallSite site) {
  gCurrentSite = site;
}

void raiseRunError(Failure failure) {
  throw runErrorAtCurrentSite(failure);
}

// The site is copied into the error, so marks made later do not change what is reported.
RunError runErrorAtCurrentSite(Failure failure) {
  return RunError{failure, gCurrentSite};
}

}  // namespace varntess
