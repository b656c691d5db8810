#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The keyboard: standard input as a terminal in raw mode, or as redirected bytes.
namespace varntess::platform {

// Keys arrive byte by byte as typed: no line editing, no echo, and Ctrl-C, Ctrl-\, Ctrl-Z,
// Ctrl-S and Ctrl-Q are characters rather than signals or flow control. Starts from the modes the
// terminal guard saved.
void setRawInput();

// Appends what the terminal has already sent, without waiting, until `bytes` holds `mostBytes`.
// False when the terminal has hung up.
bool readTerminalBytes(std::string& bytes, std::size_t mostBytes);
// Waits up to `timeoutMs` for a byte from the terminal; whether one is there.
bool waitForTerminalBytes(int timeoutMs);
// Throws away what has been typed and not yet read.
void discardTerminalBytes();

// Throws away every key typed and not taken, at the end of the run: also the rest of a paste
// that is still arriving, so that none of it reaches the shell.
void discardTypedAhead();

// One byte of redirected standard input; empty at its end. Waits for it where the input was
// left non-blocking.
std::optional<char> readRedirectedByte();

// The pause between two empty polls of a key wait: on a terminal it lasts until a key comes (or a
// signal breaks it); otherwise, and on a hung-up terminal, 10 ms.
void waitBetweenPolls(bool inputIsTerminal);

std::int64_t monotonicMs();

}  // namespace varntess::platform
