#include "platform/windows/console_keys.h"

#include <array>
#include <utility>

namespace varntess::platform {

namespace {

// The keys without a character, by their virtual-key code.
constexpr std::array<std::pair<WORD, Key>, 23> kKeysWithoutCharacter{{
    {VK_F1, Key::F1},
    {VK_F2, Key::F2},
    {VK_F3, Key::F3},
    {VK_F4, Key::F4},
    {VK_F5, Key::F5},
    {VK_F6, Key::F6},
    {VK_F7, Key::F7},
    {VK_F8, Key::F8},
    {VK_F9, Key::F9},
    {VK_F10, Key::F10},
    {VK_F11, Key::F11},
    {VK_F12, Key::F12},
    {VK_UP, Key::Up},
    {VK_DOWN, Key::Down},
    {VK_LEFT, Key::Left},
    {VK_RIGHT, Key::Right},
    {VK_HOME, Key::Home},
    {VK_END, Key::End},
    {VK_PRIOR, Key::PageUp},
    {VK_NEXT, Key::PageDown},
    {VK_INSERT, Key::Insert},
    {VK_DELETE, Key::Delete},
    {VK_CLEAR, Key::KeypadCentre},
}};

bool isModifierKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The keys whose character is a control code. A console may report them without it (Wine's does
// for Esc).
char32_t controlCharacterOf(WORD virtualKey) {
  switch (virtualKey) {
    case VK_ESCAPE:
      return 27;
    case VK_RETURN:
      return 13;
    case VK_BACK:
      return 8;
    case VK_TAB:
      return 9;
    default:
      return 0;
  }
}

KeyModifiers modifiersOf(DWORD state) {
  KeyModifiers modifiers;
  modifiers.shift = (state & SHIFT_PRESSED) != 0;
  modifiers.ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  modifiers.alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  return modifiers;
}

}  // namespace

std::optional<KeyEvent> keyEventOfRecord(const KEY_EVENT_RECORD& record,
                                         ConsoleKeyDecoder& decoder) {
  if (record.bKeyDown == FALSE || isModifierKey(record.wVirtualKeyCode)) {
    return std::nullopt;
  }
  KeyEvent event;
  event.modifiers = modifiersOf(record.dwControlKeyState);
  for (const auto& [virtualKey, key] : kKeysWithoutCharacter) {
    if (record.wVirtualKeyCode == virtualKey) {
      decoder.highSurrogate = 0;
      event.key = key;
      return event;
    }
  }
  auto unit = static_cast<char32_t>(record.uChar.UnicodeChar);
  if (unit == 0) {
    unit = controlCharacterOf(record.wVirtualKeyCode);
  }
  if (unit == 0 && record.wVirtualKeyCode == VK_CANCEL) {
    // Ctrl-Break as a key record, which is how Wine's console gives it: the key Ctrl-C is, as it
    // is when it comes as the console's signal.
    event.key = Key::Character;
    event.modifiers.ctrl = true;
    event.character = 3;
    return event;
  }
  if (unit == 0) {
    return std::nullopt;  // a key that gives nothing the PC keyboard has (Pause, Apps, ...)
  }
  if (unit >= 0xD800 && unit < 0xDC00) {
    decoder.highSurrogate = record.uChar.UnicodeChar;
    return std::nullopt;
  }
  char32_t character = unit;
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (decoder.highSurrogate == 0) {
      return std::nullopt;
    }
    character =
        0x10000 + ((static_cast<char32_t>(decoder.highSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
  }
  decoder.highSurrogate = 0;
  // AltGr is reported as the right Alt with the left Ctrl: the character it gives is the key, as
  // typed without them.
  const DWORD altGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;
  if ((record.dwControlKeyState & altGr) == altGr && character >= 0x20) {
    event.modifiers.ctrl = false;
    event.modifiers.alt = false;
  }
  event.key = Key::Character;
  event.character = character;
  return event;
}

}  // namespace varntess::platform
