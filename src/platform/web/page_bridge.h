#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The calls from the web machine into the page's script (site/page.js), which holds the screen,
// the keyboard, the sound output and the download link. Each moves bytes or samples, no more. The
// waits give the browser's event loop back to the page (through Asyncify) until what they wait for
// has come or their time is up, so the page never freezes while the run waits.
namespace varntess::platform::page {

// The 80x25 characters as shown, row by row, the cursor's place (row and column from 1), and the
// bytes printed since the last call.
void showScreen(std::string_view shownCells, int cursorRow, int cursorColumn,
                std::string_view newBytes);
// The run has given its screen back: the last screen stays, the keys no longer go anywhere.
void stopScreen();
// Gives the page's event loop one turn, in which the browser paints the screen and the page's
// timers run.
void letPageRun();

// Appends to `bytes` what the keyboard has sent so far, up to `mostBytes` in all.
void takeKeyBytes(std::string& bytes, std::size_t mostBytes);
// Throws away the keys not yet taken.
void dropKeyBytes();
// Waits until a key's bytes are there or `timeoutMs` has passed; whether bytes are there.
bool waitForKeyBytes(int timeoutMs);
// The run is waiting for a key: told once per wait, so the page can note when it began.
void noteKeyWait();

// A file the run has closed, with its whole content.
void fileWritten(std::string_view name, std::string_view bytes);

// The sound output: from now on the page asks for rendered blocks (see web_sound.h).
void startSound();
void stopSound();
// Waits until the sound output has rendered a block that changed the player, or `timeoutMs`
// has passed.
void waitForSoundChange(int timeoutMs);
// Tells a waiting waitForSoundChange that the player has changed.
void wakeSoundWait();

// The page's clock, in milliseconds since it loaded.
double nowMs();

}  // namespace varntess::platform::page
