// Starts varntess.exe on this console and, once its closing screen is drawn, sends the console's
// Ctrl-Break and then its Ctrl-C to every program on it (GenerateConsoleCtrlEvent): the signals,
// not key records. Prints what became of the program after each, for console_checks.sh:
//   "after Ctrl-Break: running" / "after Ctrl-C: status N"
#include <windows.h>

#include <cstdio>
#include <string>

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: console_signal_sender PROGRAM\n");
    return 2;
  }
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == FALSE) {
    std::fprintf(stderr, "the program did not start: %lu\n", ::GetLastError());
    return 1;
  }
  // The signals go to every program on the console: this one lets them pass (set only now, as a
  // program started afterwards would take it over).
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  for (int attempt = 0; attempt < 600 && !closingScreenDrawn(); ++attempt) {
    ::Sleep(100);
  }
  ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
  const bool endedByBreak = ::WaitForSingleObject(process.hProcess, 1000) == WAIT_OBJECT_0;
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::WaitForSingleObject(process.hProcess, 60'000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  // Written to a file: the console is the program's until it ends.
  const wchar_t* report = _wgetenv(L"VARNTESS_SIGNAL_REPORT");
  FILE* out = report != nullptr ? _wfopen(report, L"w") : stdout;
  std::fprintf(out, "after Ctrl-Break: %s\nafter Ctrl-C: status %lu\n",
               endedByBreak ? "ended" : "running", status);
  std::fclose(out);
  return 0;
}
