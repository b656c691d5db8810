/*
 * Table-driven checks of the decoding of a page's key number. Each row is packed into one double
 * by the helper here, run through keyEventOfNumber and compared field by field, so packing and
 * unpacking have to agree on the same layout. Numbers that stand for no key must come back as an
 * empty optional.
 */
#include "platform/web/page_bridge.h"

#include <gtest/gtest.h>

namespace varntess::platform::page {
namespace {

// The number the page hands over for a key event: key + 256 * modifiers + 2048 * character.
double packed(int key, int modifierBits, double character) {
  // The double factors keep the sum out of int arithmetic: packed(22, 7, 0) is 22 + 1792 = 1814,
  // but packed(0, 6, 0x10FFFF) is 2281700864, too large for a 32-bit int.
  return key + 256.0 * modifierBits + 2048.0 * character;
}

TEST(KeyEventOfNumber, UnpacksKeyModifiersAndCharacter) {
  const struct {
    double number;
    Key key;
    KeyModifiers modifiers;
    char32_t character;
  } cases[] = {
      {packed(0, 0, 'x'), Key::Character, {}, U'x'},
      {packed(0, 1, 0xE9), Key::Character, {true, false, false}, 0xE9},
      {packed(0, 2, 'c'), Key::Character, {false, true, false}, U'c'},
      {packed(3, 1, 0), Key::F3, {true, false, false}, 0},
      {packed(13, 4, 0), Key::Up, {false, false, true}, 0},
      {packed(22, 7, 0), Key::Delete, {true, true, true}, 0},
      {packed(23, 0, 0), Key::KeypadCentre, {}, 0},
      // The highest code point takes the number past 32 bits.
      {packed(0, 6, 0x10FFFF), Key::Character, {false, true, true}, 0x10FFFF},
  };
  for (const auto& entry : cases) {
    const std::optional<KeyEvent> event = keyEventOfNumber(entry.number);
    ASSERT_TRUE(event.has_value()) << entry.number;
    EXPECT_EQ(event->key, entry.key) << entry.number;
    EXPECT_EQ(event->modifiers.shift, entry.modifiers.shift) << entry.number;
    EXPECT_EQ(event->modifiers.ctrl, entry.modifiers.ctrl) << entry.number;
    EXPECT_EQ(event->modifiers.alt, entry.modifiers.alt) << entry.number;
    EXPECT_EQ(event->character, entry.character) << entry.number;
  }
}

TEST(KeyEventOfNumber, NegativeOrNotANumberIsNoKey) {
  EXPECT_FALSE(keyEventOfNumber(-1).has_value());
  // NaN compares false with everything, so a test for below zero would not catch it.
  EXPECT_FALSE(keyEventOfNumber(__builtin_nan("")).has_value());
}

}  // namespace
}  // namespace varntess::platform::page
