#pragma once

#include <string>
#include <string_view>

#include "services/arithmetic.h"
#include "services/print_channel.h"
#include "services/run_error.h"
#include "services/tune_player.h"

namespace varntess {

// What frames the run: the console and the files, the tune player, and what standard input and
// output are. One instance lives for the whole run; the sound output holds on to its player.
struct RunFrame {
  PrintChannels io;
  TunePlayer player;
  bool inputIsConsole = false;
  bool outputIsConsole = false;
};

// Prepares the machine before the program's first step: the arithmetic settings, the console and
// keyboard, the sound output and the tune player.
void startUp(RunFrame& frame);

// Blanks the whole screen, row 25 included, and puts the cursor in the top-left corner.
void clearScreen(RunFrame& frame);

// A key, never waiting for one: the empty text when none is waiting. With standard input
// redirected, one byte of it; at its end the run ends.
std::string pollKey(RunFrame& frame);

// The pause between two empty polls of a key wait, short enough that a key ends the wait at once.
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

// Ends the run with exit status 0.
[[noreturn]] void endRun(RunFrame& frame);

// Prints the report of a failure and ends the run with exit status 0.
[[noreturn]] void reportRunError(RunFrame& frame, const RunError& error);

}  // namespace varntess
