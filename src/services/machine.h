#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/key_event.h"

// What the run needs of the machine it runs on, and nothing more: a console that shows the screen
// model and gives the keys typed, a file system for the print channels, and a sound output
// that runs the tune player's tick. The program's rules all live on this side; a machine only
// moves screen cells, key events, file bytes and samples between the run and the world. No duty
// ends the process: the run returns its exit status to the platform's entry, which ends the
// process its platform's way. Only what comes from outside the run may end it at once, each end
// named as such where it lives: a signal's own default action (Linux's process_signals.cpp), an
// output whose reader has gone, a console closed by its user (windows_console.cpp). Each platform
// provides one implementation, made in the program's entry and handed to the run (runVarntess); the
// native platforms share their sound output (platform/native/native_machine.h).
// tests/support/memory_machine.h is the smallest machine.
//
// Who calls what, and when (all on the run's one thread; none of them may end the process):
//   startConsole           once, at the start, before any other duty but openSoundOutput's
//   showScreen             whenever the run is about to wait (a tune, a pause, a key) or end, and
//                          again after a wait that returned WakeReason::DisplayStale
//   stopConsole            once, last thing of the run (also after a failure)
//   pollKeyEvent           in a key wait, until it gives no key; never waits
//   waitBetweenPolls       in a key wait, after a poll that gave no key
//   discardKeys            before the key prompt that follows a failure
//   readRedirectedByte     in a key wait, when standard input is not the console
//   openFileForWriting, cutFileToEmpty, writeFileBytes, closeFile, abandonFile
//                          by the print channels, for E.TXT
//   openSoundOutput        once, at the start (after startConsole)
//   closeSoundOutput       once, at the end, before stopConsole
//   lockPlayer/unlockPlayer around every look at or change of the tune player
//   catchUpPlayer          with the lock held, right after each lockPlayer
//   waitForPlayerChange    with the lock held, in a tune that waits for the tick
// The sound output's own thread (or clock) runs the player's tick under the same lock, and does
// nothing else of the run's.
namespace varntess {

struct Screen;
struct TunePlayer;

struct ConsoleKind {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
};

// How a file operation ended, each failure told apart by its kind.
enum class FileStatus {
  Ok,
  PathNotFound,      // a directory of the path does not exist
  TooManyFiles,      // no handle free, or the directory cannot take a new entry
  SharingViolation,  // refused because another user holds the file
  AccessRefused,     // refused otherwise: read-only, a directory of that name, ...
  MediumFull,        // fewer bytes written than given
};

struct OpenedFile {
  int handle = -1;
  FileStatus status = FileStatus::Ok;
};

// What ended one of the machine's waits. The run answers each: it polls the keys after InputReady,
// looks at the player after PlayerChanged, shows the screen again after DisplayStale (with the
// player's lock let go), and looks again after TimePassed.
enum class WakeReason {
  InputReady,     // a key, or the end of the input, may have come
  PlayerChanged,  // the tick changed something a wait on the player waits for
  DisplayStale,   // what the display shows is no longer the screen (a resize, a continue)
  TimePassed,     // the wait's own time ran out, or a wake-up that changed nothing
};

// What a poll of the keyboard found.
struct KeyPoll {
  std::optional<KeyEvent> key;  // the next key typed, in order; none when no key is waiting
  bool inputGone = false;       // the console has hung up and every key it gave is taken
};

class Machine {
 public:
  virtual ~Machine() = default;

  // ---- Console ----

  // Notes what standard input and output are and takes the terminal (raw keyboard, the screen
  // where the terminal can show one), making sure that every way the process ends puts it back.
  virtual ConsoleKind startConsole() = 0;
  // Brings the display up to date with the screen model; `newBytes` are the bytes printed since
  // the last call, which a byte-stream console writes out. A display that went stale is drawn in
  // full. The machine keeps no hold on `screen` after it returns: the run owns the screen and
  // shows it again when a wait says the display went stale.
  virtual void showScreen(const Screen& screen, std::string_view newBytes) = 0;
  // Puts the terminal back as it was, leaving the final screen readable in it.
  virtual void stopConsole(const Screen& screen) = 0;

  // ---- Keys ----

  // The next key typed at the console, without waiting for one (beyond the rest of a key whose
  // first part has come). What makes no key is skipped, and what follows it is read on.
  virtual KeyPoll pollKeyEvent() = 0;
  // Throws away what has been typed and not yet taken.
  virtual void discardKeys() = 0;
  // One byte of redirected standard input; empty at its end.
  virtual std::optional<char> readRedirectedByte() = 0;
  // The pause between two empty polls of a key wait: returns when a key may have come (at once
  // when one is already waiting), InputReady; when the display went stale, DisplayStale; after a
  // short pause where the input cannot be waited on (a hung-up terminal, no console), TimePassed.
  // A wait that only a key can end sleeps until then and does not spin a core.
  virtual WakeReason waitBetweenPolls() = 0;

  // ---- Files ----

  // Opens the file for writing without cutting it; what is written replaces the file of that
  // name only when it is closed (a machine may also write it in place).
  virtual OpenedFile openFileForWriting(std::string_view name) = 0;
  virtual FileStatus cutFileToEmpty(int handle) = 0;
  virtual FileStatus writeFileBytes(int handle, std::string_view bytes) = 0;
  // Closes the file, which then holds what was written under its name.
  virtual FileStatus closeFile(int handle) = 0;
  // Closes the file after a failed write: what the name held before stays as it was, where the
  // machine can keep it.
  virtual void abandonFile(int handle) = 0;

  // ---- Sound ----

  // Starts the sound output for `player`: from now on the output renders the speaker and runs the
  // player's tick whenever the player asks for it, through a device or, without one, on a silent
  // clock that keeps the same time.
  virtual void openSoundOutput(TunePlayer& player) = 0;
  // Fades the sound out, lets what sounded before be heard, and stops the tick and the device.
  // A device that hung in the middle of the run is left where it hung; the platform's entry may
  // then end the process without the libraries' own ends (Windows does: the audio driver's
  // unloading would run into the hung thread).
  virtual void closeSoundOutput() = 0;
  // The lock that the tick runs under, held around every touch of the player from the run's side.
  // Taking it only takes it.
  virtual void lockPlayer() = 0;
  virtual void unlockPlayer() = 0;
  // Called with the player's lock held, before the run looks at the player: runs the ticks that
  // are due by now and have not run yet, so that the player is as at this moment (a silent clock
  // that sleeps through ticks that change nothing runs them here; elsewhere it does nothing).
  virtual void catchUpPlayer() = 0;
  // Called with the player's lock held: gives it up until the tick has changed something that a
  // wait on the player waits for (PlayerChanged), the display went stale (DisplayStale) or a
  // short while has passed (TimePassed), then holds it again.
  virtual WakeReason waitForPlayerChange() = 0;
};

}  // namespace varntess
