/*
 * Checks the text that pcKeyText gives for a key press: one byte for a character, a zero byte and
 * a scan code for a key without one, and an empty text where the PC gives no key. One
 * parameterised test compares the result with the expected text, and the suites differ just in
 * their tables of cases. A new key therefore needs a new row and no new test code.
 */
#include "services/pc_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace varntess {
namespace {

// The two-byte text of a key without a character: F1 is pcKey(59), the bytes 0 and 59.
std::string pcKey(int scanCode) {
  // The braces make a list of two characters; with parentheses the zero would be a repeat count
  // and the text empty. The cast lets codes above 127, such as 148, fit in one byte.
  return std::string{'\0', static_cast<char>(scanCode)};
}

// The flags go by position: Shift, Ctrl, Alt. Reordering the fields of KeyModifiers would silently
// change what these constants mean.
constexpr KeyModifiers kNone{};
constexpr KeyModifiers kShift{true, false, false};
constexpr KeyModifiers kCtrl{false, true, false};
constexpr KeyModifiers kAlt{false, false, true};
constexpr KeyModifiers kCtrlShift{true, true, false};
constexpr KeyModifiers kCtrlAlt{false, true, true};

// Enter, Tab, Esc and Backspace are built here too, from their control codes 13, 9, 27 and 8, not
// as named keys.
KeyEvent character(char32_t codePoint, KeyModifiers modifiers = kNone) {
  return KeyEvent{Key::Character, modifiers, codePoint};
}

KeyEvent named(Key key, KeyModifiers modifiers = kNone) {
  return KeyEvent{key, modifiers, 0};
}

struct KeyTextCase {
  std::string_view name;
  KeyEvent event;
  // Owned and with its own length, since pcKey returns a temporary whose first byte is zero. Empty
  // means that the press gives no key.
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KeyTextCase. Without it a failure would show raw bytes.
void PrintTo(const KeyTextCase& entry, std::ostream* out) {
  *out << entry.name;
}

class GivesPcKeyText : public testing::TestWithParam<KeyTextCase> {};

TEST_P(GivesPcKeyText, OfTheKey) {
  EXPECT_EQ(pcKeyText(GetParam().event), GetParam().text);
}

// Names each test after its case instead of a running number. GoogleTest wants letters, digits and
// underscores here, and no name twice in one instantiation.
std::string caseName(const testing::TestParamInfo<KeyTextCase>& info) {
  return std::string(info.param.name);
}

// The ASCII codes here pass through unchanged, apart from 0. The others give their place in code
// page 437, not their code point: U+00E4 becomes 0x84. A lone zero byte would look like the start
// of a scan code, so code 0 becomes the two-byte text with code 3.
INSTANTIATE_TEST_SUITE_P(CharacterKeys, GivesPcKeyText,
                         testing::Values(KeyTextCase{"Letter", character(U'a'), "a"},
                                         KeyTextCase{"ShiftedLetter", character(U'A', kShift), "A"},
                                         KeyTextCase{"Space", character(U' '), " "},
                                         KeyTextCase{"Enter", character(13), "\r"},
                                         KeyTextCase{"Tab", character(9), "\t"},
                                         KeyTextCase{"Esc", character(27), "\x1b"},
                                         KeyTextCase{"Backspace", character(8), "\b"},
                                         KeyTextCase{"ControlCodeAsTyped", character(3), "\x03"},
                                         KeyTextCase{"ZeroByteIsCtrlAt", character(0), pcKey(3)},
                                         KeyTextCase{"UmlautA", character(0xE4), "\x84"},
                                         KeyTextCase{"SharpS", character(0xDF), "\xe1"},
                                         KeyTextCase{"EAcute", character(0xE9), "\x82"},
                                         KeyTextCase{"CapitalCCedilla", character(0xC7), "\x80"},
                                         KeyTextCase{"InvertedQuestion", character(0xBF), "\xa8"},
                                         KeyTextCase{"GreekAlpha", character(0x3B1), "\xe0"},
                                         KeyTextCase{"GreekCapitalOmega", character(0x3A9), "\xea"},
                                         KeyTextCase{"NoBreakSpace", character(0xA0), "\xff"}),
                         caseName);

// Letter keys of keyboards whose characters the PC set does not have (a Polish, Czech, Russian
// or Japanese user's, the euro sign) still end a wait for any key: they give the question mark.
INSTANTIATE_TEST_SUITE_P(CharactersOutsideThePcSet, GivesPcKeyText,
                         testing::Values(KeyTextCase{"EuroSign", character(0x20AC), "?"},
                                         KeyTextCase{"PolishLWithStroke", character(0x142), "?"},
                                         KeyTextCase{"CzechCWithCaron", character(0x10D), "?"},
                                         KeyTextCase{"CyrillicZhe", character(0x416), "?"},
                                         KeyTextCase{"HiraganaA", character(0x3042), "?"},
                                         KeyTextCase{"EmojiOutsideTheBasicPlane",
                                                     character(0x1F600), "?"}),
                         caseName);

// Ctrl keeps the low five bits of a letter or bracket: 'c' is 0x63 and gives 0x03, 'S' is 0x53 and
// gives 0x13. The keys 6, - and 2 act as ^, _ and @, their shifted characters on a US keyboard.
// Enter, Backspace and Tab have results of their own, and the digit 1 stays as typed.
INSTANTIATE_TEST_SUITE_P(
    CtrlWithACharacterKey, GivesPcKeyText,
    testing::Values(KeyTextCase{"CtrlC", character(U'c', kCtrl), "\x03"},
                    KeyTextCase{"CtrlShiftS", character(U'S', kCtrlShift), "\x13"},
                    KeyTextCase{"CtrlZ", character(U'z', kCtrl), "\x1a"},
                    KeyTextCase{"CtrlOpenBracketIsEsc", character(U'[', kCtrl), "\x1b"},
                    KeyTextCase{"CtrlBackslash", character(U'\\', kCtrl), "\x1c"},
                    KeyTextCase{"CtrlCloseBracket", character(U']', kCtrl), "\x1d"},
                    KeyTextCase{"CtrlSix", character(U'6', kCtrl), "\x1e"},
                    KeyTextCase{"CtrlMinus", character(U'-', kCtrl), "\x1f"},
                    KeyTextCase{"CtrlTwo", character(U'2', kCtrl), pcKey(3)},
                    KeyTextCase{"CtrlEnter", character(13, kCtrl), "\n"},
                    KeyTextCase{"CtrlBackspace", character(8, kCtrl), "\x7f"},
                    KeyTextCase{"CtrlTab", character(9, kCtrl), pcKey(148)},
                    KeyTextCase{"CtrlDigitWithoutACode", character(U'1', kCtrl), "1"},
                    KeyTextCase{"ShiftTab", character(9, kShift), pcKey(15)}),
    caseName);

// Alt gives the position of the key, not its character. Codes run along a keyboard row, so z is
// 44, x is 45 and m, six keys after z, is 50. Digits 1 to 9 give 120 to 128, and 0 follows with
// 129. A shifted character counts as its key: ( gives 128, the code of 9.
INSTANTIATE_TEST_SUITE_P(
    AltWithACharacterKey, GivesPcKeyText,
    testing::Values(KeyTextCase{"AltQ", character(U'q', kAlt), pcKey(16)},
                    KeyTextCase{"AltA", character(U'a', kAlt), pcKey(30)},
                    KeyTextCase{"AltZ", character(U'z', kAlt), pcKey(44)},
                    KeyTextCase{"AltM", character(U'm', kAlt), pcKey(50)},
                    KeyTextCase{"AltShiftX", character(U'X', kAlt), pcKey(45)},
                    KeyTextCase{"Alt1", character(U'1', kAlt), pcKey(120)},
                    KeyTextCase{"Alt9", character(U'9', kAlt), pcKey(128)},
                    KeyTextCase{"Alt0", character(U'0', kAlt), pcKey(129)},
                    KeyTextCase{"AltShiftedDigitSign", character(U'(', kAlt), pcKey(128)},
                    KeyTextCase{"AltSlash", character(U'/', kAlt), pcKey(53)},
                    KeyTextCase{"AltBackspace", character(8, kAlt), pcKey(14)},
                    KeyTextCase{"AltEnter", character(13, kAlt), pcKey(28)},
                    KeyTextCase{"AltTab", character(9, kAlt), pcKey(165)},
                    KeyTextCase{"AltEsc", character(27, kAlt), pcKey(1)},
                    KeyTextCase{"AltWinsOverCtrl", character(U'x', kCtrlAlt), pcKey(45)},
                    // The PC gives no key for Alt with these: the wait drops them.
                    KeyTextCase{"AltControlCode", character(1, kAlt), ""},
                    KeyTextCase{"AltAccentedLetter", character(0xE9, kAlt), ""}),
    caseName);

// F1 to F10 form runs of ten that start at 59 alone, 84 with Shift, 94 with Ctrl and 104 with Alt,
// so Alt+F10 is 104 + 9 = 113. F11 and F12 stand outside these runs, in pairs that start at 133,
// 135, 137 and 139 in the same order.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, GivesPcKeyText,
    testing::Values(KeyTextCase{"F1", named(Key::F1), pcKey(59)},
                    KeyTextCase{"F4", named(Key::F4), pcKey(62)},
                    KeyTextCase{"F5", named(Key::F5), pcKey(63)},
                    KeyTextCase{"F10", named(Key::F10), pcKey(68)},
                    KeyTextCase{"F11", named(Key::F11), pcKey(133)},
                    KeyTextCase{"F12", named(Key::F12), pcKey(134)},
                    KeyTextCase{"ShiftF1", named(Key::F1, kShift), pcKey(84)},
                    KeyTextCase{"CtrlF1", named(Key::F1, kCtrl), pcKey(94)},
                    KeyTextCase{"AltF1", named(Key::F1, kAlt), pcKey(104)},
                    KeyTextCase{"ShiftF3", named(Key::F3, kShift), pcKey(86)},
                    KeyTextCase{"ShiftF10", named(Key::F10, kShift), pcKey(93)},
                    KeyTextCase{"CtrlF10", named(Key::F10, kCtrl), pcKey(103)},
                    KeyTextCase{"AltF10", named(Key::F10, kAlt), pcKey(113)},
                    KeyTextCase{"ShiftF11", named(Key::F11, kShift), pcKey(135)},
                    KeyTextCase{"ShiftF12", named(Key::F12, kShift), pcKey(136)},
                    KeyTextCase{"CtrlF11", named(Key::F11, kCtrl), pcKey(137)},
                    KeyTextCase{"CtrlF12", named(Key::F12, kCtrl), pcKey(138)},
                    KeyTextCase{"AltF11", named(Key::F11, kAlt), pcKey(139)},
                    KeyTextCase{"AltF12", named(Key::F12, kAlt), pcKey(140)},
                    // Alt wins over Ctrl, Ctrl over Shift.
                    KeyTextCase{"CtrlAltF5", named(Key::F5, kCtrlAlt), pcKey(108)},
                    KeyTextCase{"CtrlShiftF5", named(Key::F5, kCtrlShift), pcKey(98)}),
    caseName);

// Alt adds 80 to the plain code in the cases that give a key: Up is 72 + 80 = 152. The Ctrl codes
// follow no single offset, so each needs its own row. The last case makes a key value one past
// KeypadCentre; if an enumerator is added after that one, the case has to move on to stay outside
// the known keys.
INSTANTIATE_TEST_SUITE_P(
    CursorAndEditingKeys, GivesPcKeyText,
    testing::Values(KeyTextCase{"Up", named(Key::Up), pcKey(72)},
                    KeyTextCase{"Down", named(Key::Down), pcKey(80)},
                    KeyTextCase{"Right", named(Key::Right), pcKey(77)},
                    KeyTextCase{"Left", named(Key::Left), pcKey(75)},
                    KeyTextCase{"Home", named(Key::Home), pcKey(71)},
                    KeyTextCase{"End", named(Key::End), pcKey(79)},
                    KeyTextCase{"PageUp", named(Key::PageUp), pcKey(73)},
                    KeyTextCase{"PageDown", named(Key::PageDown), pcKey(81)},
                    KeyTextCase{"Insert", named(Key::Insert), pcKey(82)},
                    KeyTextCase{"Delete", named(Key::Delete), pcKey(83)},
                    KeyTextCase{"KeypadCentre", named(Key::KeypadCentre), pcKey(76)},
                    KeyTextCase{"ShiftUpKeepsCode", named(Key::Up, kShift), pcKey(72)},
                    KeyTextCase{"CtrlUp", named(Key::Up, kCtrl), pcKey(141)},
                    KeyTextCase{"CtrlDown", named(Key::Down, kCtrl), pcKey(145)},
                    KeyTextCase{"CtrlLeft", named(Key::Left, kCtrl), pcKey(115)},
                    KeyTextCase{"CtrlRight", named(Key::Right, kCtrl), pcKey(116)},
                    KeyTextCase{"CtrlHome", named(Key::Home, kCtrl), pcKey(119)},
                    KeyTextCase{"CtrlEnd", named(Key::End, kCtrl), pcKey(117)},
                    KeyTextCase{"CtrlPageUp", named(Key::PageUp, kCtrl), pcKey(132)},
                    KeyTextCase{"CtrlPageDown", named(Key::PageDown, kCtrl), pcKey(118)},
                    KeyTextCase{"CtrlInsert", named(Key::Insert, kCtrl), pcKey(146)},
                    KeyTextCase{"CtrlDelete", named(Key::Delete, kCtrl), pcKey(147)},
                    KeyTextCase{"AltUp", named(Key::Up, kAlt), pcKey(152)},
                    KeyTextCase{"AltLeft", named(Key::Left, kAlt), pcKey(155)},
                    KeyTextCase{"AltDelete", named(Key::Delete, kAlt), pcKey(163)},
                    KeyTextCase{"AltPageDown", named(Key::PageDown, kAlt), pcKey(161)},
                    KeyTextCase{"AltKeypadCentreGivesNoKey", named(Key::KeypadCentre, kAlt), ""},
                    KeyTextCase{"KeyPastTheTable",
                                named(static_cast<Key>(static_cast<int>(Key::KeypadCentre) + 1)),
                                ""}),
    caseName);

}  // namespace
}  // namespace varntess
