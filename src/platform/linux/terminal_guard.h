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

// Arms the handlers of the signals that end the process and the exit hook; `onExit` is called
// first at an exit that skips the orderly end (a library calling exit, say).
void armTerminalGuard(void (*onExit)());
void disarmTerminalGuard();

// Leaves the full screen if it is up and puts the saved modes back. Safe in a signal handler; a
// second call does nothing.
void restoreTerminalModes();

// Writes every byte, going on after interruptions and giving up on an error; safe in a signal
// handler.
void writeAllBytes(int fd, const char* bytes, std::size_t length);

// A write to a closed pipe ends the run at once and quietly, as the default action of SIGPIPE
// does, also where that signal has been ignored.
[[noreturn]] void endByBrokenPipe();

}  // namespace varntess::platform
