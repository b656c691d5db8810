#pragma once

#include <optional>
#include <string>

#include "services/print_channel.h"

// The terminal side of the console and the keyboard. When standard output is a terminal that
// curses can drive, the screen model is shown in the top-left 80x25 of it; otherwise the console
// is the byte stream of what is printed. Keys come from the terminal whenever standard input is
// one, in raw mode; otherwise from the redirected input, one byte at a time.
namespace varntess::platform {

struct ConsoleKind {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
};

// Notes what standard input and output are, takes the terminal (raw keyboard, curses screen where
// possible), keeps library chatter on standard error off the screen, and makes sure that every
// way the process can end puts the terminal back.
ConsoleKind startConsole();

// Brings the display up to date with the screen model. In byte-stream mode the model's pending
// bytes are written to standard output; in either mode they are taken out of it. Before
// startConsole, or after stopConsole, it does nothing.
void showConsole(Screen& screen);

// Puts the terminal back as it was and leaves the final screen readable in it: after the curses
// screen, rows 1 to 24 are written again as lines of text. Bytes still pending in the stream are
// not written; showConsole first. A second call does nothing.
void stopConsole(const Screen& screen);

// A key from the terminal, never waiting for one: empty, one character, or a zero byte and the
// PC scan code for a key without a character. Keys typed earlier come one per call. Empty when
// standard input is not a terminal.
std::string pollConsoleKey();

// Whether the terminal has hung up and every key it gave has been taken: no key can come any more.
bool consoleInputGone();

// Throws away keys already typed at the terminal.
void discardConsoleKeys();

// One byte of redirected standard input; empty at its end.
std::optional<char> readRedirectedByte();

// The pause between two empty polls of the key wait, so that it does not spin a core.
void waitBetweenPolls();

}  // namespace varntess::platform
