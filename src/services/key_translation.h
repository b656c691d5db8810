#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Translation of the bytes a terminal sends for a key press into the key text of the PC keyboard:
// one character for a key that gives a character, a zero byte and the PC scan code for a key
// without one (function keys, cursor and editing keys, Alt with a letter or digit). Terminals
// report those keys as escape sequences in the xterm/VT family: CSI (ESC '[') and SS3 (ESC 'O')
// forms, with the modifier as a parameter (1 + Shift 1 + Alt 2 + Ctrl 4), and Alt with a key as
// ESC followed by that key.
namespace varntess {

enum class KeyScan {
  Decoded,   // a whole key was found at the front of the bytes
  NeedMore,  // the bytes so far are the start of an escape sequence
};

struct KeyScanResult {
  KeyScan scan = KeyScan::Decoded;
  std::size_t consumedBytes = 0;  // taken from the front of the input when Decoded
  std::string key;                // empty: a key without a translation, to be dropped
};

// Decodes the key at the front of bytes, which is not empty. With moreMayFollow, bytes that
// could still grow into a longer sequence give NeedMore; without it (the wait for the rest of a
// sequence is over) they are decided as they stand, so a lone ESC is the Esc key.
KeyScanResult translateKey(std::string_view bytes, bool moreMayFollow);

}  // namespace varntess
