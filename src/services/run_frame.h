#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/arithmetic.h"
#include "services/machine.h"
#include "services/print_channel.h"
#include "services/run_error.h"
#include "services/tune_player.h"

namespace varntess {

// What frames the run: the console and the files, the tune player, and the machine that they all
// run on. One instance lives for the whole run; the machine's sound output holds on to
// its player.
struct RunFrame {
  Machine* machine = nullptr;
  PrintChannels io;
  TunePlayer player;
  bool inputIsConsole = false;
  bool outputIsConsole = false;
};

// Prepares the machine before the program's first step: the arithmetic settings, the console and
// keyboard, the sound output and the tune player.
void startUp(RunFrame& frame, Machine& machine);

// Blanks the whole screen, row 25 included, puts the cursor in the top-left corner and shows it.
void clearScreen(RunFrame& frame);

// Shows what has been printed since the screen was last shown. Printing only changes the screen
// model; the display catches up whenever the run is about to wait (a tune, a pause, a key) or end,
// so the user sees every line before the run stops to wait after it.
void showPrinted(RunFrame& frame);

// Plays a music string, once what has been printed is shown.
void playMusic(RunFrame& frame, std::string_view music);

// A pause of counted work (see countedLoop), once what has been printed is shown.
void countedPause(RunFrame& frame, Real4& counter, Real4 first, Real4 limit);

// A key as the PC key text, never waiting for one: the empty text when none is waiting. Keys the
// PC keyboard gives nothing for are dropped. With standard input redirected, one byte of it. None
// at the end of redirected input, or once a hung-up console has given its last key: no key can
// come any more, and the run ends as it does after its key wait.
std::optional<std::string> pollKey(RunFrame& frame);

// The pause between two empty polls of a key wait, short enough that a key ends the wait at once;
// a display that went stale meanwhile is shown again.
void idleBetweenPolls(RunFrame& frame);

// Byte by byte over the shorter length; then the shorter text is the lesser.
Ordering compareText(std::string_view left, std::string_view right);

// The report line of a run-time error, as it is printed: CR LF, the message, in the full form
// " in module VARNTESS at address SSSS:OOOO", then CR LF.
std::string runErrorReport(const RunError& error);

// The closing steps of the run: every open file closed, the tune player stopped, after a failure
// the key prompt (only when standard input and output are both the console), and the terminal
// put back.
void closeRun(RunFrame& frame, bool afterFailure);

// The exit status of every run, after a failure too.
inline constexpr int kRunExitStatus = 0;

// Ends the run: closeRun, then the exit status for the platform's entry to end the process with.
int endRun(RunFrame& frame);

// Prints the report of a failure and ends the run: the exit status, as endRun.
int reportRunError(RunFrame& frame, const RunError& error);

}  // namespace varntess
