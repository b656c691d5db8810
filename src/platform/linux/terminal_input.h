#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/terminal_keys.h"
#include "services/machine.h"

// The keyboard: standard input as a terminal in raw mode, or as redirected bytes.
namespace varntess::platform {

// Keys arrive byte by byte as typed: no line editing, no echo, and Ctrl-C, Ctrl-\, Ctrl-Z,
// Ctrl-S and Ctrl-Q are characters rather than signals or flow control. Starts from the modes saved
// before the run (terminal_modes.h).
void setRawInput();

// The keys of the terminal on standard input, and what has been read of them and not yet taken.
class TerminalInput {
 public:
  // Reads the keys from here on by the terminal's terminfo description and the character set of
  // the locale the environment names.
  void startKeyDecoding();
  // The next key the terminal has sent, without waiting beyond the rest of a sequence it has
  // begun. Sequences that are no key are skipped and the bytes after them read on.
  KeyPoll pollKey();
  // Throws away what has been typed and not yet taken.
  void discardKeys();
  // Throws away every key typed and not taken, at the end of the run: also the rest of a paste
  // that is still arriving, so that none of it reaches the shell.
  void discardTypedAhead();

  // The pause between two empty polls of a key wait: on a terminal it lasts until a key comes (or
  // a signal breaks it), at once when bytes are waiting to be taken; otherwise, and on a hung-up
  // terminal, 10 ms. What ended it: InputReady for a key (or the bytes waiting), DisplayStale for
  // the display's wake-up, TimePassed for the short pause or another signal.
  WakeReason waitBetweenPolls(bool inputIsTerminal);

 private:
  bool readAvailableBytes();

  TerminalKeys keys_;
  std::unique_ptr<LocaleCharacters> characters_;
  // Read from the terminal and not yet taken as keys.
  std::string pendingBytes_;
  bool hungUp_ = false;
};

// One byte of redirected standard input; empty at its end. Waits for it where the input was
// left non-blocking.
std::optional<char> readRedirectedByte();

}  // namespace varntess::platform
