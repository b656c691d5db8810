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

// Taken by whoever acts on the console from another thread or at the exit (the control
// handler's thread, the pipe watcher's, the exit hook) and by the run's thread where it gives the
// console back: it guards gHandlerConsole and the give-back of the console it points to.
std::mutex gHandlerMutex;
// The console that the control handler, the pipe watcher's thread and the exit hook act on: the
// one last started, until it goes.
WindowsConsole* gHandlerConsole = nullptr;

bool isConsole(HANDLE handle, DWORD* mode) {
  DWORD ignored = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         ::GetConsoleMode(handle, mode != nullptr ? mode : &ignored) != FALSE;
}

}  // namespace

// ---- The ends of the process outside the run ----
// They may come on any thread, in the middle of any step: the console is given back without the
// final screen (the run's thread may be changing it), the fresh files of unfinished writes are
// removed, and the process ends with the status Windows users expect of such an end.

void WindowsConsole::endProcessAtOnce(UINT status) {
  {
    std::lock_guard<std::mutex> guard(gHandlerMutex);
    if (gHandlerConsole != nullptr) {
      gHandlerConsole->giveBackLocked(nullptr);
      gHandlerConsole->unfinishedFiles_.removeUnfinished();
    }
  }
  ::ExitProcess(status);
}

// The reader of the output has gone: nothing more of the run can reach anyone. Status 1, as a
// Windows program whose pipe broke.
void WindowsConsole::endProcessForGoneReader() {
  endProcessAtOnce(1);
}

void WindowsConsole::writeOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
    if (::WriteFile(output_, bytes.data(), chunk, &written, nullptr) == FALSE) {
      if (errorMeansReaderGone(::GetLastError())) {
        endProcessForGoneReader();
      }
      return;
    }
    bytes.remove_prefix(written);
  }
}

namespace {

// The console window's size, in columns (X) and rows (Y).
COORD windowSizeOf(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return COORD{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
               static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
}

}  // namespace

// The program's screen buffer: at least 80x25 and at least the console window, the window in
// its top-left corner, every cell blank in light grey on black.
bool WindowsConsole::fitScreenBuffer() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(screenBuffer_, &info) == FALSE) {
    return false;
  }
  const COORD windowSize = windowSizeOf(info);
  fittedWindow_ = windowSize;
  const COORD size{std::max<SHORT>(kScreenColumns, windowSize.X),
                   std::max<SHORT>(kScreenRows, windowSize.Y)};
  if (size.X != info.dwSize.X || size.Y != info.dwSize.Y) {
    ::SetConsoleScreenBufferSize(screenBuffer_, size);
  }
  const SMALL_RECT window{0, 0, static_cast<SHORT>(windowSize.X - 1),
                          static_cast<SHORT>(windowSize.Y - 1)};
  ::SetConsoleWindowInfo(screenBuffer_, TRUE, &window);
  const DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
  DWORD done = 0;
  ::FillConsoleOutputAttribute(screenBuffer_, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE,
                               cells, COORD{0, 0}, &done);
  ::FillConsoleOutputCharacterW(screenBuffer_, L' ', cells, COORD{0, 0}, &done);
  return true;
}

void WindowsConsole::drawRows(const Screen& screen) {
  if (repaint_) {
    fitScreenBuffer();
  }
  std::wstring row(kScreenColumns, L' ');
  for (int index = 0; index < kScreenRows; ++index) {
    const auto& cells = screen.cells[static_cast<std::size_t>(index)];
    for (std::size_t column = 0; column < cells.size(); ++column) {
      row[column] = static_cast<wchar_t>(static_cast<unsigned char>(shownCharacter(cells[column])));
    }
    std::wstring& shown = shownRows_[static_cast<std::size_t>(index)];
    if (!repaint_ && shown == row) {
      continue;
    }
    DWORD written = 0;
    ::WriteConsoleOutputCharacterW(screenBuffer_, row.data(), kScreenColumns,
                                   COORD{0, static_cast<SHORT>(index)}, &written);
    shown = row;
  }
  repaint_ = false;
  const COORD cursor{static_cast<SHORT>(std::clamp(screen.column, 1, kScreenColumns) - 1),
                     static_cast<SHORT>(std::clamp(screen.row, 1, kScreenRows) - 1)};
  ::SetConsoleCursorPosition(screenBuffer_, cursor);
}

// Puts the user's console back: the input mode, the user's screen buffer with the final screen
// written into it as lines of text. Once only, from whichever thread comes first.
void WindowsConsole::giveBackLocked(const Screen* finalScreen) {
  if (givenBack_) {
    return;
  }
  givenBack_ = true;
  if (kind_.inputIsTerminal) {
    ::FlushConsoleInputBuffer(input_);
    ::SetConsoleMode(input_, savedInputMode_);
  }
  if (screenBuffer_ != INVALID_HANDLE_VALUE) {
    ::SetConsoleActiveScreenBuffer(output_);
    if (finalScreen != nullptr) {
      const std::string text = finalScreenText(*finalScreen);
      const std::wstring wide(text.begin(), text.end());
      DWORD written = 0;
      ::WriteConsoleW(output_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
  }
}

void WindowsConsole::giveBackAtExit() {
  std::lock_guard<std::mutex> guard(gHandlerMutex);
  if (gHandlerConsole != nullptr) {
    gHandlerConsole->giveBackLocked(gHandlerConsole->anyShown_ ? &gHandlerConsole->lastShown_
                                                               : nullptr);
  }
}

// Runs on a thread of the system's own. Ctrl-C or Ctrl-Break that comes as a signal is the key
// Ctrl-C, as either is when it comes as a record. When the window closes or the user logs off or
// the machine shuts down (or Ctrl-C ends a run whose input is redirected), the process ends at
// once, with the status of a console program ended that way, well within the time Windows gives
// (5 s for a close).
BOOL WINAPI WindowsConsole::onConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    std::lock_guard<std::mutex> guard(gHandlerMutex);
    if (gHandlerConsole != nullptr && gHandlerConsole->kind_.inputIsTerminal) {
      gHandlerConsole->ctrlCPending_.store(true);
      ::SetEvent(gHandlerConsole->keySignal_);
      return TRUE;
    }
  }
  endProcessAtOnce(kConsoleClosedStatus);
}

WindowsConsole::WindowsConsole(WindowsFiles& unfinishedFiles) : unfinishedFiles_(unfinishedFiles) {}

// A console that goes while still taken is given back as the exit hook would give it.
WindowsConsole::~WindowsConsole() {
  std::lock_guard<std::mutex> guard(gHandlerMutex);
  if (gHandlerConsole == this) {
    giveBackLocked(anyShown_ ? &lastShown_ : nullptr);
    gHandlerConsole = nullptr;
  }
  if (keySignal_ != nullptr) {
    ::CloseHandle(keySignal_);
  }
}

ConsoleKind WindowsConsole::start() {
  if (started_) {
    return kind_;
  }
  input_ = ::GetStdHandle(STD_INPUT_HANDLE);
  output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
  kind_.inputIsTerminal = isConsole(input_, &savedInputMode_);
  kind_.outputIsTerminal = isConsole(output_, nullptr);
  if (keySignal_ == nullptr) {
    keySignal_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  {
    std::lock_guard<std::mutex> guard(gHandlerMutex);
    givenBack_ = false;
    gHandlerConsole = this;
  }
  // Once for the process: the hook outlives any one console.
  static const bool exitHookSet = std::atexit(giveBackAtExit) == 0;
  static_cast<void>(exitHookSet);
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  if (kind_.outputIsTerminal) {
    screenBuffer_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screenBuffer_ != INVALID_HANDLE_VALUE &&
        (!fitScreenBuffer() || ::SetConsoleActiveScreenBuffer(screenBuffer_) == FALSE)) {
      ::CloseHandle(screenBuffer_);
      screenBuffer_ = INVALID_HANDLE_VALUE;
    }
    repaint_ = true;
  }
  if (kind_.inputIsTerminal) {
    // No line editing, echo or Ctrl-C processing: every key comes as a record; a change of the
    // window's size comes as one too.
    ::SetConsoleMode(input_, ENABLE_WINDOW_INPUT);
  }
  if (!kind_.outputIsTerminal) {
    // A pipe's reader that goes while nothing is written ends the run too, as a write would.
    watchPipeReader(output_, endProcessForGoneReader);
  }
  started_ = true;
  return kind_;
}

void WindowsConsole::show(const Screen& screen, std::string_view newBytes) {
  if (!started_) {
    return;
  }
  if (screenBuffer_ != INVALID_HANDLE_VALUE) {
    drawRows(screen);
    lastShown_ = screen;
    anyShown_ = true;
  } else {
    writeOutput(newBytes);
  }
}

void WindowsConsole::stop(const Screen& screen) {
  if (!started_) {
    return;
  }
  started_ = false;
  {
    std::lock_guard<std::mutex> guard(gHandlerMutex);
    giveBackLocked(&screen);
  }
  ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  if (screenBuffer_ != INVALID_HANDLE_VALUE) {
    ::CloseHandle(screenBuffer_);
    screenBuffer_ = INVALID_HANDLE_VALUE;
  }
  anyShown_ = false;
}

std::optional<KeyEvent> WindowsConsole::pollKey(bool& inputGone) {
  inputGone = false;
  if (!started_ || !kind_.inputIsTerminal) {
    return std::nullopt;
  }
  if (ctrlCPending_.exchange(false)) {
    KeyEvent ctrlC;
    ctrlC.modifiers.ctrl = true;
    ctrlC.character = 3;
    return ctrlC;
  }
  if (repeatsLeft_ > 0) {
    --repeatsLeft_;
    return repeatedKey_;
  }
  for (;;) {
    DWORD waiting = 0;
    if (::GetNumberOfConsoleInputEvents(input_, &waiting) == FALSE) {
      inputGone = true;
      return std::nullopt;
    }
    if (waiting == 0) {
      return std::nullopt;
    }
    INPUT_RECORD record{};
    DWORD read = 0;
    if (::ReadConsoleInputW(input_, &record, 1, &read) == FALSE) {
      inputGone = true;
      return std::nullopt;
    }
    if (read == 0) {
      return std::nullopt;
    }
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      repaint_ = true;
      continue;
    }
    if (record.EventType != KEY_EVENT) {
      continue;
    }
    const std::optional<KeyEvent> key = keyEventOfRecord(record.Event.KeyEvent, decoder_);
    if (key) {
      const WORD repeats = record.Event.KeyEvent.wRepeatCount;
      if (repeats > 1) {
        repeatedKey_ = *key;
        repeatsLeft_ = static_cast<WORD>(repeats - 1);
      }
      return key;
    }
  }
}

void WindowsConsole::discardKeys() {
  ctrlCPending_.store(false);
  repeatsLeft_ = 0;
  decoder_ = ConsoleKeyDecoder{};
  if (started_ && kind_.inputIsTerminal) {
    ::FlushConsoleInputBuffer(input_);
  }
}

bool WindowsConsole::displayStale() {
  if (!started_ || !anyShown_ || screenBuffer_ == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (!repaint_) {
    // A new size comes as a record that only a poll of the keys takes; the window itself tells
    // at once, in a wait on the player too.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(screenBuffer_, &info) != FALSE) {
      const COORD windowSize = windowSizeOf(info);
      repaint_ = windowSize.X != fittedWindow_.X || windowSize.Y != fittedWindow_.Y;
    }
  }
  return repaint_;
}

WakeReason WindowsConsole::waitForInput() {
  if (!started_ || !kind_.inputIsTerminal || ctrlCPending_.load() || repeatsLeft_ > 0) {
    return WakeReason::InputReady;
  }
  if (displayStale()) {
    return WakeReason::DisplayStale;
  }
  const std::array<HANDLE, 2> handles{input_, keySignal_};
  ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
  return WakeReason::InputReady;
}

std::optional<char> WindowsConsole::readRedirectedByte() {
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
