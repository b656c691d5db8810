/*
 * Carries the program's calls over to the page's JavaScript functions. Text and bytes cross as an
 * address and a length into the program's memory, HEAPU8, and keys come back packed in one number.
 * The plain calls return at once, while the asynchronous ones suspend the run, so shared state may
 * have changed by the time they return.
 */
#include "platform/web/page_bridge.h"

#include <emscripten.h>

// The JavaScript halves are the page's own functions, in Module.page (site/start.js). The waits are
// EM_ASYNC_JS: the run's stack is put aside while the page's event loop goes on.

// clang-format off
EM_JS(void, jsShowScreen, (const char* cells, int cellCount, int cursorRow, int cursorColumn,
                           const char* newBytes, int newByteCount), {
  Module.page.showScreen(HEAPU8.subarray(cells, cells + cellCount), cursorRow, cursorColumn,
                         HEAPU8.subarray(newBytes, newBytes + newByteCount));
});
EM_JS(void, jsStopScreen, (), { Module.page.stopScreen(); });
EM_ASYNC_JS(void, jsLetPageRun, (), { await Module.page.letPageRun(); });
EM_JS(double, jsTakeKeyEvent, (), { return Module.page.takeKeyEvent(); });
EM_JS(void, jsDropKeyEvents, (), { Module.page.dropKeyEvents(); });
EM_ASYNC_JS(int, jsWaitForKeyEvents, (int timeoutMs), {
  return await Module.page.waitForKeyEvents(timeoutMs);
});
EM_JS(void, jsNoteKeyWait, (), { Module.page.noteKeyWait(); });
// slice copies the bytes, so the page may keep them; the subarray views in jsShowScreen hold only
// while the caller's buffers do. The name goes with its length because a string_view need not end
// in a zero.
EM_JS(void, jsFileWritten, (const char* name, int nameLength, const char* bytes, int length), {
  Module.page.fileWritten(UTF8ToString(name, nameLength), HEAPU8.slice(bytes, bytes + length));
});
EM_JS(void, jsStartSound, (), { Module.page.startSound(); });
EM_JS(void, jsStopSound, (), { Module.page.stopSound(); });
EM_ASYNC_JS(void, jsWaitForSoundChange, (int timeoutMs), {
  await Module.page.waitForSoundChange(timeoutMs);
});
EM_JS(void, jsWakeSoundWait, (), { Module.page.wakeSoundWait(); });
// clang-format on

namespace varntess::platform::page {

namespace {

// The JavaScript side takes int lengths, so a size must not exceed 2147483647.
int sizeOf(std::size_t size) {
  return static_cast<int>(size);
}

}  // namespace

void drawCells(std::string_view shownCells, int cursorRow, int cursorColumn,
               std::string_view newBytes) {
  jsShowScreen(shownCells.data(), sizeOf(shownCells.size()), cursorRow, cursorColumn,
               newBytes.data(), sizeOf(newBytes.size()));
}

void stopScreen() {
  jsStopScreen();
}

void letPageRun() {
  jsLetPageRun();
}

// The number is a double because the largest code point, 1114111 * 2048, already passes a signed
// 32-bit int. Shift with the character 65 arrives as 65 * 2048 + 256 = 133376 plus the key's
// value.
std::optional<KeyEvent> takeKeyEvent() {
  return keyEventOfNumber(jsTakeKeyEvent());
}

void dropKeyEvents() {
  jsDropKeyEvents();
}

bool waitForKeyEvents(int timeoutMs) {
  return jsWaitForKeyEvents(timeoutMs) != 0;
}

void noteKeyWait() {
  jsNoteKeyWait();
}

void fileWritten(std::string_view name, std::string_view bytes) {
  jsFileWritten(name.data(), sizeOf(name.size()), bytes.data(), sizeOf(bytes.size()));
}

void startSound() {
  jsStartSound();
}

void stopSound() {
  jsStopSound();
}

void waitForSoundChange(int timeoutMs) {
  jsWaitForSoundChange(timeoutMs);
}

// Does not suspend, so it can be called while the run itself is suspended in waitForSoundChange.
void wakeSoundWait() {
  jsWakeSoundWait();
}

double nowMs() {
  return emscripten_get_now();
}

}  // namespace varntess::platform::page
