#pragma once

#include <windows.h>

// The reader of a pipe on standard output, and whether it has gone: told by a failed write, or,
// for a reader that goes while the run is not writing, by the pipe's own state.
namespace varntess::platform {

// Whether a write's error means that nobody reads the pipe any more: the reader closed a Windows
// pipe (ERROR_NO_DATA, ERROR_BROKEN_PIPE), or under Wine a Unix pipe (ERROR_PIPE_NOT_CONNECTED).
bool errorMeansReaderGone(DWORD error);

// Watches the pipe `output` from a thread of its own, and calls `onGone` once its reader has gone
// (in the tunes, the pauses and the key wait alike, where nothing is written that could fail).
// Nothing where `output` is no pipe, its state cannot be read, or no thread can be had.
void watchPipeReader(HANDLE output, void (*onGone)());

}  // namespace varntess::platform
