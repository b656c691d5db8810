#include "platform/windows/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/windows/console_keys.h"
#include "platform/windows/pipe_reader.h"
#include "platform/windows/windows_files.h"
#include "services/screen.h"

namespace varntess::platform {

namespace {

// The exit status of a process that the console's closing ended (Windows' own for Ctrl-C).
constexpr UINT kConsoleClosedStatus = 0xC000013AU;

struct ConsoleState {
  bool started = false;
  ConsoleKind kind{};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD savedInputMode = 0;
  // The program's own screen buffer, active while the console is taken; the user's stays as it
  // was behind it.
  HANDLE screenBuffer = INVALID_HANDLE_VALUE;
  // What the console shows of the screen model, row by row; a repaint sends every row again.
  std::array<std::wstring, kScreenRows> shownRows;
  bool repaint = true;
  // The window's size when the buffer was last fitted to it: another size makes the display stale.
  COORD fittedWindow{0, 0};
  // A copy of the screen last drawn, for a give-back at an exit that skips the run's own end.
  Screen lastShown{};
  bool anyShown = false;
  ConsoleKeyDecoder decoder;
  KeyEvent repeatedKey;
  WORD repeatsLeft = 0;
};

ConsoleState gConsole;
// Taken by whoever gives the console back: the run's thread at its end, or the control handler's
// thread when the window closes.
std::mutex gGiveBackMutex;
bool gGivenBack = true;
// Set by the control handler when Ctrl-C (or Ctrl-Break) comes as a signal, not a key record.
std::atomic<bool> gCtrlCPending{false};
HANDLE gKeySignal = nullptr;

void giveConsoleBack(const Screen* finalScreen);

bool isConsole(HANDLE handle, DWORD* mode) {
  DWORD ignored = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         ::GetConsoleMode(handle, mode != nullptr ? mode : &ignored) != FALSE;
}

// ---- The two ends of the process outside the run ----
// Both may come on any thread, in the middle of any step: the console is given back without the
// final screen (the run's thread may be changing it), the fresh file of an unfinished write is
// removed, and the process ends with the status Windows users expect of such an end.

[[noreturn]] void endProcessAtOnce(UINT status) {
  giveConsoleBack(nullptr);
  removeUnfinishedWindowsFiles();
  ::ExitProcess(status);
}

// The reader of the output has gone: nothing more of the run can reach anyone. Status 1, as a
// Windows program whose pipe broke.
[[noreturn]] void endProcessForGoneReader() {
  endProcessAtOnce(1);
}

// The console was closed, the user logged off or the machine shuts down: the status of a console
// program ended that way, well within the time Windows gives (5 s for a close).
[[noreturn]] void endProcessForClosedConsole() {
  endProcessAtOnce(kConsoleClosedStatus);
}

void writeAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (::WriteFile(handle, bytes.data(), chunk, &written, nullptr) == FALSE) {
      if (errorMeansReaderGone(::GetLastError())) {
        endProcessForGoneReader();
      }
      return;
    }
    bytes.remove_prefix(written);
  }
}

// The console window's size, in columns (X) and rows (Y).
COORD windowSizeOf(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return COORD{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
               static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
}

// The program's screen buffer: at least 80x25 and at least the console window, the window in
// its top-left corner, every cell blank in light grey on black.
bool fitScreenBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(gConsole.screenBuffer, &info) == FALSE) {
    return false;
  }
  const COORD windowSize = windowSizeOf(info);
  gConsole.fittedWindow = windowSize;
  const COORD size{std::max<SHORT>(kScreenColumns, windowSize.X),
                   std::max<SHORT>(kScreenRows, windowSize.Y)};
  if (size.X != info.dwSize.X || size.Y != info.dwSize.Y) {
    ::SetConsoleScreenBufferSize(gConsole.screenBuffer, size);
  }
  const SMALL_RECT window{0, 0, static_cast<SHORT>(windowSize.X - 1),
                          static_cast<SHORT>(windowSize.Y - 1)};
  ::SetConsoleWindowInfo(gConsole.screenBuffer, TRUE, &window);
  const DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
  DWORD done = 0;
  ::FillConsoleOutputAttribute(gConsole.screenBuffer,
                               FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, cells,
                               COORD{0, 0}, &done);
  ::FillConsoleOutputCharacterW(gConsole.screenBuffer, L' ', cells, COORD{0, 0}, &done);
  return true;
}

void drawRows(const Screen& screen) {
  if (gConsole.repaint) {
    fitScreenBuffer();
  }
  std::wstring row(kScreenColumns, L' ');
  for (int index = 0; index < kScreenRows; ++index) {
    const auto& cells = screen.cells[static_cast<std::size_t>(index)];
    for (std::size_t column = 0; column < cells.size(); ++column) {
      row[column] = static_cast<wchar_t>(static_cast<unsigned char>(shownCharacter(cells[column])));
    }
    std::wstring& shown = gConsole.shownRows[static_cast<std::size_t>(index)];
    if (!gConsole.repaint && shown == row) {
      continue;
    }
    DWORD written = 0;
    ::WriteConsoleOutputCharacterW(gConsole.screenBuffer, row.data(), kScreenColumns,
                                   COORD{0, static_cast<SHORT>(index)}, &written);
    shown = row;
  }
  gConsole.repaint = false;
  const COORD cursor{static_cast<SHORT>(std::clamp(screen.column, 1, kScreenColumns) - 1),
                     static_cast<SHORT>(std::clamp(screen.row, 1, kScreenRows) - 1)};
  ::SetConsoleCursorPosition(gConsole.screenBuffer, cursor);
}

// Puts the user's console back: the input mode, the user's screen buffer with the final screen
// written into it as lines of text. Once only, from whichever thread comes first.
void giveConsoleBack(const Screen* finalScreen) {
  std::lock_guard<std::mutex> guard(gGiveBackMutex);
  if (gGivenBack) {
    return;
  }
  gGivenBack = true;
  if (gConsole.kind.inputIsTerminal) {
    ::FlushConsoleInputBuffer(gConsole.input);
    ::SetConsoleMode(gConsole.input, gConsole.savedInputMode);
  }
  if (gConsole.screenBuffer != INVALID_HANDLE_VALUE) {
    ::SetConsoleActiveScreenBuffer(gConsole.output);
    if (finalScreen != nullptr) {
      const std::string text = finalScreenText(*finalScreen);
      const std::wstring wide(text.begin(), text.end());
      DWORD written = 0;
      ::WriteConsoleW(gConsole.output, wide.data(), static_cast<DWORD>(wide.size()), &written,
                      nullptr);
    }
  }
}

void giveBackAtExit() {
  giveConsoleBack(gConsole.anyShown ? &gConsole.lastShown : nullptr);
}

// Runs on a thread of the system's own. Ctrl-C or Ctrl-Break that comes as a signal is the key
// Ctrl-C, as either is when it comes as a record. When the window closes or the user
// logs off or the machine shuts down (or Ctrl-C ends a run whose input is redirected), the process
// ends at once.
BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (gConsole.kind.inputIsTerminal) {
        gCtrlCPending.store(true);
        ::SetEvent(gKeySignal);
        return TRUE;
      }
      break;
    default:
      break;
  }
  endProcessForClosedConsole();
}

}  // namespace

ConsoleKind startWindowsConsole() {
  if (gConsole.started) {
    return gConsole.kind;
  }
  gConsole.input = ::GetStdHandle(STD_INPUT_HANDLE);
  gConsole.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  gConsole.kind.inputIsTerminal = isConsole(gConsole.input, &gConsole.savedInputMode);
  gConsole.kind.outputIsTerminal = isConsole(gConsole.output, nullptr);
  if (gKeySignal == nullptr) {
    gKeySignal = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  {
    std::lock_guard<std::mutex> guard(gGiveBackMutex);
    gGivenBack = false;
  }
  static bool exitHookSet = false;
  if (!exitHookSet) {
    std::atexit(giveBackAtExit);
    exitHookSet = true;
  }
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  if (gConsole.kind.outputIsTerminal) {
    gConsole.screenBuffer = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (gConsole.screenBuffer != INVALID_HANDLE_VALUE &&
        (!fitScreenBuffer() || ::SetConsoleActiveScreenBuffer(gConsole.screenBuffer) == FALSE)) {
      ::CloseHandle(gConsole.screenBuffer);
      gConsole.screenBuffer = INVALID_HANDLE_VALUE;
    }
    gConsole.repaint = true;
  }
  if (gConsole.kind.inputIsTerminal) {
    // No line editing, echo or Ctrl-C processing: every key comes as a record; a change of the
    // window's size comes as one too.
    ::SetConsoleMode(gConsole.input, ENABLE_WINDOW_INPUT);
  }
  if (!gConsole.kind.outputIsTerminal) {
    // A pipe's reader that goes while nothing is written ends the run too, as a write would.
    watchPipeReader(gConsole.output, endProcessForGoneReader);
  }
  gConsole.started = true;
  return gConsole.kind;
}

void showWindowsScreen(const Screen& screen, std::string_view newBytes) {
  if (!gConsole.started) {
    return;
  }
  if (gConsole.screenBuffer != INVALID_HANDLE_VALUE) {
    drawRows(screen);
    gConsole.lastShown = screen;
    gConsole.anyShown = true;
  } else {
    writeAll(gConsole.output, newBytes);
  }
}

void stopWindowsConsole(const Screen& screen) {
  if (!gConsole.started) {
    return;
  }
  gConsole.started = false;
  giveConsoleBack(&screen);
  ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  if (gConsole.screenBuffer != INVALID_HANDLE_VALUE) {
    ::CloseHandle(gConsole.screenBuffer);
    gConsole.screenBuffer = INVALID_HANDLE_VALUE;
  }
  gConsole.anyShown = false;
}

std::optional<KeyEvent> pollConsoleKey(bool& inputGone) {
  inputGone = false;
  if (!gConsole.started || !gConsole.kind.inputIsTerminal) {
    return std::nullopt;
  }
  if (gCtrlCPending.exchange(false)) {
    KeyEvent ctrlC;
    ctrlC.modifiers.ctrl = true;
    ctrlC.character = 3;
    return ctrlC;
  }
  if (gConsole.repeatsLeft > 0) {
    --gConsole.repeatsLeft;
    return gConsole.repeatedKey;
  }
  for (;;) {
    DWORD waiting = 0;
    if (::GetNumberOfConsoleInputEvents(gConsole.input, &waiting) == FALSE) {
      inputGone = true;
      return std::nullopt;
    }
    if (waiting == 0) {
      return std::nullopt;
    }
    INPUT_RECORD record{};
    DWORD read = 0;
    if (::ReadConsoleInputW(gConsole.input, &record, 1, &read) == FALSE) {
      inputGone = true;
      return std::nullopt;
    }
    if (read == 0) {
      return std::nullopt;
    }
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      gConsole.repaint = true;
      continue;
    }
    if (record.EventType != KEY_EVENT) {
      continue;
    }
    const std::optional<KeyEvent> key = keyEventOfRecord(record.Event.KeyEvent, gConsole.decoder);
    if (key) {
      const WORD repeats = record.Event.KeyEvent.wRepeatCount;
      if (repeats > 1) {
        gConsole.repeatedKey = *key;
        gConsole.repeatsLeft = static_cast<WORD>(repeats - 1);
      }
      return key;
    }
  }
}

void discardConsoleKeys() {
  gCtrlCPending.store(false);
  gConsole.repeatsLeft = 0;
  gConsole.decoder = ConsoleKeyDecoder{};
  if (gConsole.started && gConsole.kind.inputIsTerminal) {
    ::FlushConsoleInputBuffer(gConsole.input);
  }
}

bool consoleDisplayStale() {
  if (!gConsole.started || !gConsole.anyShown || gConsole.screenBuffer == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (!gConsole.repaint) {
    // A new size comes as a record that only a poll of the keys takes; the window itself tells
    // at once, in a wait on the player too.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(gConsole.screenBuffer, &info) != FALSE) {
      const COORD windowSize = windowSizeOf(info);
      gConsole.repaint =
          windowSize.X != gConsole.fittedWindow.X || windowSize.Y != gConsole.fittedWindow.Y;
    }
  }
  return gConsole.repaint;
}

WakeReason waitForConsoleInput() {
  if (!gConsole.started || !gConsole.kind.inputIsTerminal || gCtrlCPending.load() ||
      gConsole.repeatsLeft > 0) {
    return WakeReason::InputReady;
  }
  if (consoleDisplayStale()) {
    return WakeReason::DisplayStale;
  }
  const std::array<HANDLE, 2> handles{gConsole.input, gKeySignal};
  ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
  return WakeReason::InputReady;
}

std::optional<char> readRedirectedInputByte() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  char byte = 0;
  DWORD read = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr ||
      ::ReadFile(input, &byte, 1, &read, nullptr) == FALSE || read == 0) {
    return std::nullopt;
  }
  return byte;
}

}  // namespace varntess::platform
