#pragma once

#include <cstdint>

// One key press as every platform reports it, before it becomes the key text of the PC keyboard:
// which key, which modifiers were held, and for a key that gives a character, that character as a
// Unicode code point. A terminal's byte sequences, a browser's keyboard event and a console's key
// record all come down to this; the one table from it to the PC key text is the core's.
namespace varntess {

enum class Key : std::uint8_t {
  Character,  // a key that gives `character`: letters, digits, signs, Enter, Tab, Esc, Backspace
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  KeypadCentre,  // the keypad's 5 with Num Lock off
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

struct KeyEvent {
  Key key = Key::Character;
  KeyModifiers modifiers;
  // For Key::Character: the character the key gives, as a Unicode code point (Enter 13, Tab 9,
  // Esc 27, Backspace 8; a control character such as Ctrl-C as its own code, 3). Zero otherwise.
  char32_t character = 0;
};

}  // namespace varntess
