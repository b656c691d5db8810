#pragma once

#include <windows.h>

#include <optional>

#include "services/key_event.h"

// The key records of the Windows console as the program's key events: a key-down record of a key
// that the PC keyboard has, with the modifiers held and, for a key that gives a character, that
// character. Key-ups, the modifier keys on their own and keys the PC keyboard lacks are no key.
namespace varntess::platform {

// A character beyond the first 65536 comes in two records, one half of its UTF-16 pair each.
struct ConsoleKeyDecoder {
  wchar_t highSurrogate = 0;  // the first half, waiting for the second
};

std::optional<KeyEvent> keyEventOfRecord(const KEY_EVENT_RECORD& record,
                                         ConsoleKeyDecoder& decoder);

}  // namespace varntess::platform
