#pragma once

namespace varntess {
struct Screen;
}  // namespace varntess

// The screen model shown through curses in the top-left 80x25 of the terminal on standard output.
namespace varntess::platform {

// Takes the terminal on standard output when curses can drive it (known to the terminal database
// and able to place the cursor). False when it cannot: the console is then a byte stream.
bool startTerminalDisplay();
bool terminalDisplayActive();

// Makes the terminal modes set now (the raw keyboard) the ones the display returns to whenever it
// has left its screen for a while.
void keepModesForDisplay();

// Draws the screen model: every cell and the cursor, following the terminal's size. With `whole`
// the terminal is cleared and every cell sent again, for a terminal whose contents are not known
// (after a resize or a stop).
void drawScreen(const Screen& screen, bool whole);

// Leaves the full screen and gives the terminal back; where the terminal kept the program's
// screen apart (an alternate screen), rows 1 to 24 are written again as lines of text so the
// final screen stays readable. The saved terminal modes are put back too.
void stopTerminalDisplay(const Screen& screen);

// Leaves the full screen at an exit that skipped the orderly end.
void leaveTerminalDisplayAtExit();

}  // namespace varntess::platform
