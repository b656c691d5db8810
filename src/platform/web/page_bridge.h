#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/key_event.h"

// The calls from the web machine into the page's scripts (site/start.js hands them to the program
// as Module.page; the screen, keyboard, sound and files modules beside it hold the screen, the
// keys, the sound output and the download link). Each moves bytes, key events or samples, no more.
// The waits give the browser's event loop back to the page (through Asyncify) until what they
// wait for has come or their time is up, so the page never freezes while the run waits.
namespace varntess::platform::page {

// The 80x25 characters as shown, row by row, the cursor's place (row and column from 1), and the
// bytes printed since the last call.
void drawCells(std::string_view shownCells, int cursorRow, int cursorColumn,
               std::string_view newBytes);
// The run has given its screen back: the last screen stays, the keys no longer go anywhere.
void stopScreen();
// Gives the page's event loop one turn, in which the browser paints the screen and the page's
// timers run.
void letPageRun();

// A key event as the page hands it over, one number: key + 256 * modifiers + 2048 * character,
// where key is the Key's value, the modifiers are Shift 1, Ctrl 2 and Alt 4, and the character
// is the Unicode code point of a character key. Negative: no key.
inline std::optional<KeyEvent> keyEventOfNumber(double number) {
  if (!(number >= 0) || number > 0x1p53) {
    return std::nullopt;
  }
  const auto packed = static_cast<std::uint64_t>(number);
  const auto modifierBits = static_cast<unsigned>((packed / 256) % 8);
  KeyEvent event;
  event.key = static_cast<Key>(packed % 256);
  event.modifiers =
      KeyModifiers{(modifierBits & 1) != 0, (modifierBits & 2) != 0, (modifierBits & 4) != 0};
  event.character = static_cast<char32_t>(packed / 2048);
  return event;
}

// The next key typed at the page, in order; none when no key is waiting.
std::optional<KeyEvent> takeKeyEvent();
// Throws away the keys not yet taken.
void dropKeyEvents();
// Waits until a key is waiting (returns at once when one is) or `timeoutMs` has passed; whether
// one is waiting.
bool waitForKeyEvents(int timeoutMs);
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
