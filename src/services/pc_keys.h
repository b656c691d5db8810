#pragma once

#include <string>

#include "services/key_event.h"

// The key text of the PC keyboard for a key event: one character for a key that gives a character
// (in the PC character set), a zero byte and the PC scan code for a key without one (function,
// cursor and editing keys, Alt with a character key, Shift-Tab). Every platform's keys come here.
namespace varntess {

// Empty for a key the PC keyboard gives nothing for (Alt with a character it has no code for, a
// key past the table): the key wait drops it.
std::string pcKeyText(const KeyEvent& event);

}  // namespace varntess
