#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/console_keys.h"
#include "services/key_event.h"
#include "services/machine.h"
#include "services/screen.h"

// The Windows console on the standard handles. Where standard output is a console, the screen
// model is drawn through the console API in a screen buffer of the program's own (each row's
// cells, then the cursor), and the user's buffer comes back as it was at every way out, with the
// final screen written into it as lines of text; elsewhere the printed bytes go out as they are.
// Where standard input is a console, its key records are the keys, and the user's input mode
// comes back too.
namespace varntess::platform {

class WindowsFiles;

class WindowsConsole {
 public:
  // `unfinishedFiles`: the files whose unfinished writes an end of the process at once (the
  // console closed, the output's reader gone) removes.
  explicit WindowsConsole(WindowsFiles& unfinishedFiles);
  ~WindowsConsole();
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  // Notes what the standard handles are and takes the console: its own screen buffer, the raw
  // keyboard (Ctrl-C a key, no echo, window size changes reported), the control handler that
  // puts the console back when the window is closed or the user logs off.
  ConsoleKind start();
  void show(const Screen& screen, std::string_view newBytes);
  // Throws away keys typed ahead, then gives the console back. Does nothing if it was not taken.
  void stop(const Screen& screen);

  // The next key waiting, without waiting; records that make no key are taken and skipped. Sets
  // `inputGone` when the console input can give no key any more.
  std::optional<KeyEvent> pollKey(bool& inputGone);
  void discardKeys();
  // Sleeps until a key may have come (the console input has a record, or the control handler saw
  // Ctrl-C): InputReady; at once DisplayStale when the window changed size since the screen was
  // last drawn, which the run answers by showing the screen again.
  WakeReason waitForInput();
  // Whether the window changed size since the screen was last drawn.
  bool displayStale();
  // One byte of redirected standard input; empty at its end.
  static std::optional<char> readRedirectedByte();

 private:
  // The ends of the process outside the run, which may come on any thread in the middle of any
  // step: the console's control handler (Windows runs it on a thread of its own), the pipe
  // watcher's thread, the exit hook. They reach the taken console through the file-scope pointer
  // in windows_console.cpp, under its lock.
  static BOOL WINAPI onConsoleControl(DWORD event);
  static void giveBackAtExit();
  [[noreturn]] static void endProcessAtOnce(UINT status);
  [[noreturn]] static void endProcessForGoneReader();

  // Puts the user's console back, once, with that lock held.
  void giveBackLocked(const Screen* finalScreen);
  void writeOutput(std::string_view bytes);
  bool fitScreenBuffer();
  void drawRows(const Screen& screen);

  WindowsFiles& unfinishedFiles_;
  bool started_ = false;
  ConsoleKind kind_{};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  DWORD savedInputMode_ = 0;
  // The program's own screen buffer, active while the console is taken; the user's stays as it
  // was behind it.
  HANDLE screenBuffer_ = INVALID_HANDLE_VALUE;
  // What the console shows of the screen model, row by row; a repaint sends every row again.
  std::array<std::wstring, kScreenRows> shownRows_;
  bool repaint_ = true;
  // The window's size when the buffer was last fitted to it: another size makes the display stale.
  COORD fittedWindow_{0, 0};
  // A copy of the screen last drawn, for a give-back at an exit that skips the run's own end.
  Screen lastShown_{};
  bool anyShown_ = false;
  ConsoleKeyDecoder decoder_;
  KeyEvent repeatedKey_;
  WORD repeatsLeft_ = 0;
  // Whether the console is the user's again; set by whichever thread gives it back first.
  bool givenBack_ = true;
  // Set by the control handler when Ctrl-C (or Ctrl-Break) comes as a signal, not a key record,
  // with keySignal_ to wake the key wait.
  std::atomic<bool> ctrlCPending_{false};
  HANDLE keySignal_ = nullptr;
};

}  // namespace varntess::platform
