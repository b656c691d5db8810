// Fuzz target of the Windows console's key decoder, built natively on the few Windows types it
// uses (windows_types/windows.h): any run of key records. Beside "no crash" it checks that every
// key event gives a Unicode character or none (also from the halves of a UTF-16 pair, in any
// order), that a key-up and a modifier key alone give no key, and that after any records a typed
// letter is that letter and F1 is F1.
//
// The input: seven bytes a record: key down or up, the virtual-key code, the UTF-16 unit (low byte
// first) and the control-key state (low byte first).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_rules.h"
#include "platform/windows/console_keys.h"

namespace varntess::fuzz {
namespace {

constexpr std::size_t kRecordBytes = 7;

KEY_EVENT_RECORD recordOf(const std::uint8_t* bytes) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = (bytes[0] & 1) != 0 ? TRUE : FALSE;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = bytes[1];
  record.uChar.UnicodeChar = static_cast<WCHAR>(bytes[2] | (bytes[3] << 8));
  record.dwControlKeyState = static_cast<DWORD>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16));
  return record;
}

KEY_EVENT_RECORD keyDown(WORD virtualKey, char16_t unit) {
  KEY_EVENT_RECORD record{};
  record.bKeyDown = TRUE;
  record.wRepeatCount = 1;
  record.wVirtualKeyCode = virtualKey;
  record.uChar.UnicodeChar = unit;
  return record;
}

bool isModifierKey(WORD virtualKey) {
  for (const WORD modifier :
       {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU,
        VK_RMENU, VK_LWIN, VK_RWIN, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL}) {
    if (virtualKey == modifier) {
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace varntess::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varntess;
  using namespace varntess::fuzz;
  platform::ConsoleKeyDecoder decoder;
  for (std::size_t offset = 0; offset + kRecordBytes <= size; offset += kRecordBytes) {
    const KEY_EVENT_RECORD record = recordOf(data + offset);
    const std::optional<KeyEvent> event = platform::keyEventOfRecord(record, decoder);
    if (!event) {
      continue;
    }
    requireValidKey(*event);
    require(record.bKeyDown != FALSE, "a key-up record gives no key");
    require(!isModifierKey(record.wVirtualKeyCode), "a modifier key alone gives no key");
  }
  // Whatever came before (half of a UTF-16 pair, say), a letter is the letter, F1 is F1.
  const std::optional<KeyEvent> letter = platform::keyEventOfRecord(keyDown('A', u'a'), decoder);
  require(letter && sameKey(*letter, KeyEvent{Key::Character, {}, U'a'}),
          "a letter after any records is the letter");
  const std::optional<KeyEvent> f1 = platform::keyEventOfRecord(keyDown(VK_F1, 0), decoder);
  require(f1 && sameKey(*f1, KeyEvent{Key::F1, {}, 0}), "F1 after any records is F1");
  return 0;
}
