// Starts varntess.exe on this console, as a parent that stays on the console after it, for
// console_checks.sh. Writes what it saw to the file named by VARNTESS_RUNNER_REPORT (the console
// is the program's until it ends):
//   console_runner ctrl-c PROGRAM     once the closing screen is drawn, sends the program the
//   console_runner ctrl-break PROGRAM console's Ctrl-C (to every program on the console, this
//                                     one too) or Ctrl-Break: the signal, not a key record.
//                                     "after Ctrl-C: status N" (or Ctrl-Break) once it ends
//   console_runner key                reads the console's next key-down record of a key that is
//                                     no modifier, and reports it: "key V, character C, Ctrl
//                                     down|up" (V and C in hex)
//   console_runner leftovers PROGRAM  waits for the program to end, then counts the key presses
//                                     still waiting in the console's input, and looks whether the
//                                     console's input mode and active screen buffer are the ones
//                                     it had before: "status N, keys K, input mode same|changed,
//                                     screen buffer the user's|another"
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Whether the active screen buffer's row 23 holds the closing screen's last row.
bool closingScreenDrawn() {
  const HANDLE screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    return false;
  }
  wchar_t row[40] = {};
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(screen, row, 35, COORD{0, 22}, &read);
  ::CloseHandle(screen);
  return std::wstring(row, read) == L"    8990919293949596979899100101102";
}

// Key-down records waiting in the console's input, looked at without taking them.
DWORD keysWaiting() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD waiting = 0;
  if (::GetNumberOfConsoleInputEvents(input, &waiting) == FALSE || waiting == 0) {
    return 0;
  }
  std::vector<INPUT_RECORD> records(waiting);
  DWORD read = 0;
  ::PeekConsoleInputW(input, records.data(), waiting, &read);
  DWORD keys = 0;
  for (DWORD i = 0; i < read; ++i) {
    keys += records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown ? 1u : 0u;
  }
  return keys;
}

// Whether the active screen buffer is this program's own (the user's): a mark written into the
// latter is read back from the former.
bool userBufferActive() {
  const HANDLE own = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE active =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (active == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(own, &info) == FALSE) {
    return false;
  }
  const COORD place{0, static_cast<SHORT>(info.dwSize.Y - 1)};
  const std::wstring mark = L"mark-" + std::to_wstring(::GetCurrentProcessId());
  DWORD done = 0;
  ::WriteConsoleOutputCharacterW(own, mark.data(), static_cast<DWORD>(mark.size()), place, &done);
  std::wstring seen(mark.size(), L' ');
  ::ReadConsoleOutputCharacterW(active, seen.data(), static_cast<DWORD>(seen.size()), place, &done);
  ::CloseHandle(active);
  return seen == mark;
}

// The signals go to every program on the console: the runner outlives them, to report.
BOOL WINAPI outliveSignal(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// The first key that is no modifier, as the console gives it with its keys as records.
std::string nextKey() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetConsoleMode(input, ENABLE_WINDOW_INPUT);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (::ReadConsoleInputW(input, &record, 1, &read) == FALSE || read == 0) {
      return "no key: the console's input ended";
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType != KEY_EVENT || key.bKeyDown == FALSE || key.wVirtualKeyCode == VK_SHIFT ||
        key.wVirtualKeyCode == VK_CONTROL || key.wVirtualKeyCode == VK_MENU) {
      continue;
    }
    const bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    return "key " + hex(key.wVirtualKeyCode) + ", character " + hex(key.uChar.UnicodeChar) +
           ", Ctrl " + (ctrl ? "down" : "up");
  }
}

void writeReport(const std::string& report) {
  const wchar_t* reportPath = _wgetenv(L"VARNTESS_RUNNER_REPORT");
  FILE* out = reportPath != nullptr ? _wfopen(reportPath, L"wb") : stdout;
  std::fputs(report.c_str(), out);
  std::fclose(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"key") {
    ::SetConsoleCtrlHandler(outliveSignal, TRUE);
    std::puts("waiting for a key");
    std::fflush(stdout);
    writeReport(nextKey() + "\n");
    return 0;
  }
  const std::wstring mode = argc == 3 ? argv[1] : L"";
  const bool signalMode = mode == L"ctrl-c" || mode == L"ctrl-break";
  if (!signalMode && mode != L"leftovers") {
    std::fprintf(stderr, "usage: console_runner ctrl-c|ctrl-break|leftovers PROGRAM | key\n");
    return 2;
  }
  DWORD inputModeBefore = 0;
  ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &inputModeBefore);
  std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == FALSE) {
    std::fprintf(stderr, "the program did not start: %lu\n", ::GetLastError());
    return 1;
  }
  std::string report;
  if (signalMode) {
    ::SetConsoleCtrlHandler(outliveSignal, TRUE);
    for (int attempt = 0; attempt < 600 && !closingScreenDrawn(); ++attempt) {
      ::Sleep(100);
    }
    if (mode == L"ctrl-c") {
      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    } else {
      // Wine has no Ctrl-Break event to generate: Wine 8 refuses it, Wine 10 sends every program
      // on the console the quit signal, which ends them before any handler runs. The signal is
      // delivered as Windows' console host delivers every one, by a thread started in the
      // program at kernel32's CtrlRoutine.
      const auto ctrlRoutine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
      const HANDLE thread =
          ctrlRoutine != nullptr
              ? ::CreateRemoteThread(process.hProcess, nullptr, 0, ctrlRoutine,
                                     reinterpret_cast<void*>(CTRL_BREAK_EVENT), 0, nullptr)
              : nullptr;
      if (thread != nullptr) {
        ::CloseHandle(thread);
      }
    }
  }
  const bool ended = ::WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0;
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  if (signalMode) {
    report = std::string("after ") + (mode == L"ctrl-c" ? "Ctrl-C" : "Ctrl-Break") + ": " +
             (ended ? "status " + std::to_string(status) : std::string("running")) + "\n";
  } else {
    DWORD inputModeAfter = 0;
    ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &inputModeAfter);
    report = "status " + std::to_string(status) + ", keys " + std::to_string(keysWaiting()) +
             ", input mode " + (inputModeAfter == inputModeBefore ? "same" : "changed") +
             ", screen buffer " + (userBufferActive() ? "the user's" : "another") + "\n";
  }
  writeReport(report);
  return 0;
}
