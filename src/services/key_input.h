#pragma once

#include <cstddef>
#include <string>

#include "services/machine.h"

// Keys from a terminal: the bytes it sends are gathered and taken apart into the key texts of the
// PC keyboard, one key at a time.
namespace varntess {

// At most this many bytes typed ahead are kept waiting to be taken as keys.
inline constexpr std::size_t kMostPendingKeyBytes = 4096;
// How long the rest of an escape sequence may take to arrive before what came is taken as it
// stands (a lone ESC then is the Esc key). A terminal sends a whole sequence in one write.
inline constexpr int kSequenceWaitMs = 25;

struct KeyInput {
  std::string pendingBytes;  // read from the terminal, not yet taken as keys
  bool inputGone = false;    // the terminal has hung up
};

// A key from the terminal, never waiting for one beyond the rest of a sequence it has begun:
// empty, one character, or a zero byte and the PC scan code for a key without a character. Keys
// typed earlier come one per call; bytes that make no key are dropped.
std::string nextTerminalKey(KeyInput& input, Machine& machine);

// Whether the terminal has hung up and every key it gave has been taken: no key can come any more.
bool terminalInputGone(const KeyInput& input);

// Throws away keys already typed.
void discardTerminalKeys(KeyInput& input, Machine& machine);

}  // namespace varntess
