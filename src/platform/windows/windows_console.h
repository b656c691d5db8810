#pragma once

#include <optional>
#include <string_view>

#include "services/key_event.h"
#include "services/machine.h"

namespace varntess {
struct Screen;
}  // namespace varntess

// The Windows console on the standard handles. Where standard output is a console, the screen
// model is drawn through the console API in a screen buffer of the program's own (each row's
// cells, then the cursor), and the user's buffer comes back as it was at every way out, with the
// final screen written into it as lines of text; elsewhere the printed bytes go out as they are.
// Where standard input is a console, its key records are the keys, and the user's input mode
// comes back too.
namespace varntess::platform {

// Notes what the standard handles are and takes the console: its own screen buffer, the raw
// keyboard (Ctrl-C a key, no echo, window size changes reported), the control handler that puts
// the console back when the window is closed or the user logs off.
ConsoleKind startWindowsConsole();
void showWindowsScreen(const Screen& screen, std::string_view newBytes);
// Throws away keys typed ahead, then gives the console back. Does nothing if it was not taken.
void stopWindowsConsole(const Screen& screen);

// The next key waiting, without waiting; records that make no key are taken and skipped. Sets
// `inputGone` when the console input can give no key any more.
std::optional<KeyEvent> pollConsoleKey(bool& inputGone);
void discardConsoleKeys();
// Sleeps until a key may have come (the console input has a record, or the control handler saw
// Ctrl-C): InputReady; at once DisplayStale when the window changed size since the screen was
// last drawn, which the run answers by showing the screen again.
WakeReason waitForConsoleInput();
// Whether the window changed size since the screen was last drawn.
bool consoleDisplayStale();
// One byte of redirected standard input; empty at its end.
std::optional<char> readRedirectedInputByte();

}  // namespace varntess::platform
