#pragma once

// Whether what the terminal shows is still the display: a new terminal size or a continue after a
// stop makes it stale, and it must then be drawn again in full. The signal handlers note it here,
// and wake a wait on the terminal's input through a pipe, so that a signal that comes just before
// the wait begins is not lost in it.
namespace varntess::platform {

// Makes the wake-up pipe, once for the process; without one, the waits are not woken (-1 below).
void openDisplayWake();

// From a signal handler: the display is stale, and the wait is woken.
void markDisplayStale();

// Whether the display became stale since the last call.
bool takeDisplayStale();
bool displayStaleNow();

// Readable once the display has become stale, until clearDisplayWake: for a wait on the terminal's
// input to watch beside it (-1 when there is none). What is stale stays noted for
// takeDisplayStale; the wake-up only ends the wait.
int displayWakeDescriptor();
void clearDisplayWake();

}  // namespace varntess::platform
