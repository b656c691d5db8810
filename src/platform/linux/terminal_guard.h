#pragma once

#include <cstddef>

struct termios;

// The one place that makes sure the terminal is given back however the process ends: it keeps the
// terminal modes from before the run, the bytes that leave the program's full screen, and the
// handlers of the signals that end the process and of the exit. Everything the handlers use is
// plain data written before they are armed, and they restore with nothing but write(2) and
// tcsetattr.
namespace varntess::platform {

// Takes the modes of standard input and output, each where it is a terminal. False for a stream
// whose modes could not be read (it is then left alone).
bool saveInputModes();
bool saveOutputModes();
// The input modes from before the run, for the raw keyboard to start from.
const termios& savedInputModes();

// The bytes that leave the full screen (attributes off, cursor shown, alternate screen left),
// sent when the terminal is restored while the screen is up.
void setLeaveScreenSequence(const char* bytes, std::size_t length);
void noteScreenShown(bool shown);

// Notes the terminal modes that the run has set up (the raw keyboard, curses' modes on the
// screen's terminal), which a continue after a stop puts back, and the bytes that take the
// program's full screen again.
void noteRunModes();
void setEnterScreenSequence(const char* bytes, std::size_t length);

// A file being written that has not yet taken its name (nullptr: none), removed when a signal
// ends the process so that nothing half-written is left behind.
void noteUnfinishedFile(const char* path);

// Whether the terminal was resized or the process continued after a stop since the last call:
// then what the terminal shows is no longer the display, which must be drawn again in full.
bool takeDisplayStale();
bool displayStaleNow();
// Readable once the display has become stale, until clearDisplayWake: for a wait on the terminal's
// input to watch beside it (-1 when there is none). What is stale stays noted for
// takeDisplayStale; the wake-up only ends the wait.
int displayWakeDescriptor();
void clearDisplayWake();

// Arms the handlers and the exit hook: of every signal whose default action ends the process
// (which put the terminal back and silence the sound first, then end the process by that same
// signal), of the stop from the keyboard (which gives the terminal back for the time of the stop),
// of the continue and of a new terminal size. Signals ignored at the start stay ignored. `onExit`
// is called first at an exit that skips the orderly end (a library calling exit, say).
void armTerminalGuard(void (*onExit)());
void disarmTerminalGuard();

// Leaves the full screen if it is up and puts the saved modes back, throwing away keys typed and
// not yet read. Safe in a signal handler; a second call does nothing.
void restoreTerminalModes();

// Writes every byte, going on after interruptions and giving up on an error; safe in a signal
// handler.
void writeAllBytes(int fd, const char* bytes, std::size_t length);

// A write to a closed pipe ends the run at once and quietly, as the default action of SIGPIPE
// does, also where that signal has been ignored.
[[noreturn]] void endByBrokenPipe();

}  // namespace varntess::platform
