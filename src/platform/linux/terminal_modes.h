#pragma once

#include <cstddef>

struct termios;

// The terminal's modes from before the run and of the run, and the bytes that enter and leave the
// program's full screen: what gives the terminal back however the process ends, and takes it again
// after a stop. Everything here is plain data written before the signal handlers are armed, and
// the handlers use it with nothing but write(2) and tcsetattr.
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

// Leaves the full screen if it is up and puts the saved modes back, throwing away keys typed and
// not yet read. Safe in a signal handler; a second call does nothing.
void restoreTerminalModes();

// For a stop: puts the terminal as it was before the run, keeping all that is needed to take it
// again. Safe in a signal handler.
void leaveTerminalForStop();
// Whether this process is in the foreground of the terminal whose modes were saved (true with no
// terminal): only then may it take the terminal. Safe in a signal handler.
bool terminalInForeground();
// After a stop: the run's modes and the program's screen again, where the run had noted them.
// Safe in a signal handler.
void takeTerminalAfterStop();

}  // namespace varntess::platform
