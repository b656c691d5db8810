#pragma once

#include <signal.h>

#include <array>

// The process's signals and its exit hook: whatever ends the process, the sound is silenced, the
// terminal given back (terminal_modes.h) and a file being written removed first. The handlers use
// nothing but plain data written before they are armed, atomics and system calls.
namespace varntess::platform {

// The handlers of the signals, as the console arms them for the time of a run.
class SignalHandlers {
 public:
  SignalHandlers() = default;
  // Disarms: the exit hook's context goes with the owner.
  ~SignalHandlers() { disarm(); }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

  // Arms the handlers and the exit hook: of every signal whose default action ends the process
  // (which silence the sound and put the terminal back first, then end the process by that same
  // signal), of the stop from the keyboard (which gives the terminal back for the time of the
  // stop), of the continue and of a new terminal size (which make the display stale). Signals
  // ignored at the start stay ignored. `onExit(context)` is called first at an exit that skips the
  // orderly end (a library calling exit, say).
  void arm(void (*onExit)(void* context), void* context);
  // Puts back the actions from before arm; the exit hook stays, and does nothing more.
  void disarm();

 private:
  // The actions from before, by signal number, and which of them were replaced.
  std::array<struct sigaction, NSIG> previousActions_{};
  std::array<bool, NSIG> handled_{};
  bool armed_ = false;
  // What the exit hook was given by this arm, taken back by the disarm.
  void* exitContext_ = nullptr;
};

// A file being written that has not yet taken its name (nullptr: none), removed when a signal
// ends the process so that nothing half-written is left behind.
void noteUnfinishedFile(const char* path);

// A write to a closed pipe ends the run at once and quietly, as the default action of SIGPIPE
// does, also where that signal has been ignored.
[[noreturn]] void endByBrokenPipe();

}  // namespace varntess::platform
