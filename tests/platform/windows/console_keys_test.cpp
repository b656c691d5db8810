// The console's key records as key events: what a key-down record of each kind gives, and what
// gives no key at all.
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace varntess::platform {
namespace {

// Starts from a zeroed record, so the fields not set here, such as the scan code, are 0. A
// `character` of 0 stands for a key that types nothing, and `state` carries the modifier and lock
// flags together.
KEY_EVENT_RECORD keyDown(WORD virtualKey, wchar_t character, DWORD state = 0) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = TRUE;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = virtualKey;
  record.uChar.UnicodeChar = character;
  record.dwControlKeyState = state;
  return record;
}

// Keys that yield a control code are expected in this form too: Enter as 13, Esc as 27, Backspace
// as 8.
KeyEvent character(char32_t code, KeyModifiers modifiers = {}) {
  return KeyEvent{Key::Character, modifiers, code};
}

// For keys named by `key` alone; the character must then be 0, which expectEvent compares as well.
KeyEvent without(Key key, KeyModifiers modifiers = {}) {
  return KeyEvent{key, modifiers, 0};
}

// Two empty optionals count as a match; `what` names the case in each failure message.
void expectEvent(const std::optional<KeyEvent>& got, const std::optional<KeyEvent>& wanted,
                 const char* what) {
  // A mismatch here returns from this helper only, before an empty `got` could be dereferenced;
  // the caller goes on with its next case.
  ASSERT_EQ(got.has_value(), wanted.has_value()) << what;
  if (!wanted) {
    return;
  }
  EXPECT_EQ(got->key, wanted->key) << what;
  EXPECT_EQ(got->character, wanted->character) << what;
  EXPECT_EQ(got->modifiers.shift, wanted->modifiers.shift) << what;
  EXPECT_EQ(got->modifiers.ctrl, wanted->modifiers.ctrl) << what;
  EXPECT_EQ(got->modifiers.alt, wanted->modifiers.alt) << what;
}

TEST(ConsoleKeys, KeyDownRecordsGiveTheirKeys) {
  struct Case {
    const char* what;
    KEY_EVENT_RECORD record;
    std::optional<KeyEvent> wanted;
  };
  // The members are set by position: shift, ctrl, alt.
  const KeyModifiers shift{true, false, false};
  const KeyModifiers ctrl{false, true, false};
  const KeyModifiers alt{false, false, true};
  // Near pairs show what decides the result. Alt-X keeps its alt modifier, while AltGr-Q, which
  // arrives as right Alt plus left Ctrl, must give a bare @ with no modifiers. Esc gives 27 even
  // when its record holds character 0, and Ctrl-Break, also with character 0, gives 3 with ctrl,
  // the same event as Ctrl-C.
  const std::vector<Case> cases = {
      {"a", keyDown('A', L'a'), character(U'a')},
      {"Shift-A", keyDown('A', L'A', SHIFT_PRESSED), character(U'A', shift)},
      {"e acute", keyDown(VK_OEM_2, L'\u00e9'), character(U'\u00e9')},
      {"Enter", keyDown(VK_RETURN, L'\r'), character(13)},
      {"Esc", keyDown(VK_ESCAPE, L'\x1b'), character(27)},
      {"Esc without its character (Wine)", keyDown(VK_ESCAPE, 0), character(27)},
      {"Backspace", keyDown(VK_BACK, L'\b'), character(8)},
      {"Ctrl-C", keyDown('C', L'\x03', LEFT_CTRL_PRESSED), character(3, ctrl)},
      {"Alt-X", keyDown('X', L'x', LEFT_ALT_PRESSED), character(U'x', alt)},
      {"AltGr-Q gives @", keyDown('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
       character(U'@')},
      {"F1", keyDown(VK_F1, 0), without(Key::F1)},
      {"Shift-F12", keyDown(VK_F12, 0, SHIFT_PRESSED), without(Key::F12, shift)},
      {"Up", keyDown(VK_UP, 0, ENHANCED_KEY), without(Key::Up)},
      {"keypad Up, Num Lock off", keyDown(VK_UP, 0), without(Key::Up)},
      {"Ctrl-Right", keyDown(VK_RIGHT, 0, RIGHT_CTRL_PRESSED | ENHANCED_KEY),
       without(Key::Right, ctrl)},
      {"Delete", keyDown(VK_DELETE, 0, ENHANCED_KEY), without(Key::Delete)},
      {"PageDown", keyDown(VK_NEXT, 0, ENHANCED_KEY), without(Key::PageDown)},
      {"keypad 5, Num Lock off", keyDown(VK_CLEAR, 0), without(Key::KeypadCentre)},
      {"keypad 8, Num Lock on", keyDown(VK_NUMPAD8, L'8', NUMLOCK_ON), character(U'8')},
      {"Shift alone", keyDown(VK_SHIFT, 0, SHIFT_PRESSED), std::nullopt},
      {"Ctrl alone", keyDown(VK_CONTROL, 0, LEFT_CTRL_PRESSED), std::nullopt},
      {"Alt alone", keyDown(VK_MENU, 0, LEFT_ALT_PRESSED), std::nullopt},
      {"Caps Lock", keyDown(VK_CAPITAL, 0, CAPSLOCK_ON), std::nullopt},
      {"Windows key", keyDown(VK_LWIN, 0), std::nullopt},
      {"Pause", keyDown(VK_PAUSE, 0), std::nullopt},
      {"Ctrl-Break (Wine)", keyDown(VK_CANCEL, 0, LEFT_CTRL_PRESSED), character(3, ctrl)},
      {"Ctrl-Break, right Ctrl", keyDown(VK_CANCEL, 0, RIGHT_CTRL_PRESSED | ENHANCED_KEY),
       character(3, ctrl)},
  };
  for (const Case& c : cases) {
    // A new decoder for each case, so that nothing kept from one record can affect the next.
    ConsoleKeyDecoder decoder;
    expectEvent(keyEventOfRecord(c.record, decoder), c.wanted, c.what);
  }
}

TEST(ConsoleKeys, KeyUpRecordsAreNoKeys) {
  ConsoleKeyDecoder decoder;
  // The loop variable is a copy because the list's elements are const and the key-down flag has to
  // be changed.
  for (KEY_EVENT_RECORD record : {keyDown('A', L'a'), keyDown(VK_F1, 0), keyDown(VK_UP, 0)}) {
    record.bKeyDown = FALSE;
    EXPECT_FALSE(keyEventOfRecord(record, decoder).has_value());
  }
}

TEST(ConsoleKeys, ACharacterInTwoRecordsIsOneKey) {
  // One decoder serves all four calls, since the first half must be remembered until the second
  // arrives.
  ConsoleKeyDecoder decoder;
  // U+1F600 as the UTF-16 pair D83D DE00, one record each.
  EXPECT_FALSE(keyEventOfRecord(keyDown(0, static_cast<wchar_t>(0xD83D)), decoder).has_value());
  // 0xD83D gives 0x3D * 0x400 = 0xF400 and 0xDE00 gives 0x200; with 0x10000 added that makes
  // 0x1F600.
  expectEvent(keyEventOfRecord(keyDown(0, static_cast<wchar_t>(0xDE00)), decoder),
              character(0x1F600), "the second half");
  // A second half without its first is no key, and does not disturb the next one.
  EXPECT_FALSE(keyEventOfRecord(keyDown(0, static_cast<wchar_t>(0xDE00)), decoder).has_value());
  expectEvent(keyEventOfRecord(keyDown('B', L'b'), decoder), character(U'b'), "b after it");
}

}  // namespace
}  // namespace varntess::platform
