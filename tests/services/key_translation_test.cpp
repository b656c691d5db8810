/*
 * Checks translateKey, which turns the bytes at the front of a terminal's input into PC key text:
 * one character, or a zero byte and a scan code for keys that have no character. The plain cases
 * are WholeKeyCase rows that share one test body, which demands that the whole sequence is used
 * up. The separate tests cover what a row cannot show: several keys in one input, prefixes that
 * must report NeedMore, broken sequences, and the second argument, which tells whether more bytes
 * may still come.
 */
#include "services/key_translation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace varntess {
namespace {

using namespace std::string_literals;

// The braces build a string of exactly two characters, so the leading zero byte is kept; a plain C
// string would end at it. Codes above 127 fit as a byte as well: pcKey(133) ends in 0x85.
std::string pcKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// Everything a terminal might send for one key, taken whole: the key text and all bytes used.
struct WholeKeyCase {
  // Also becomes the last part of the GoogleTest name, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
  std::string_view name;
  // A sequence that holds a zero byte needs the s suffix on its literal, as the CtrlAt row has;
  // without it the string would come out empty.
  std::string bytes;
  // Empty where the bytes are to be taken out without giving a key.
  std::string key;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WholeKeyCase. A failing row is then printed by its name instead of as raw object bytes.
void PrintTo(const WholeKeyCase& entry, std::ostream* out) {
  *out << entry.name;
}

class TranslatesWholeKey : public testing::TestWithParam<WholeKeyCase> {};

// Passing true makes each row also prove that its sequence is recognised as complete: a decoder
// that still hoped for another byte would answer NeedMore and stop at the ASSERT.
TEST_P(TranslatesWholeKey, ToThePcKeyText) {
  const WholeKeyCase& entry = GetParam();
  const KeyScanResult result = translateKey(entry.bytes, true);
  ASSERT_EQ(result.scan, KeyScan::Decoded);
  EXPECT_EQ(result.consumedBytes, entry.bytes.size());
  EXPECT_EQ(result.key, entry.key);
}

// Ctrl-@ sends a bare zero byte, which in key text marks a scan code, so it has to come back as
// zero and 3. The umlaut, accent and Greek rows take two UTF-8 bytes and give one byte of the PC
// set: C3 A4 is U+00E4, which becomes 0x84.
INSTANTIATE_TEST_SUITE_P(
    CharacterKeys, TranslatesWholeKey,
    testing::Values(
        WholeKeyCase{"Letter", "a", "a"}, WholeKeyCase{"Space", " ", " "},
        WholeKeyCase{"Enter", "\r", "\r"}, WholeKeyCase{"CtrlJ", "\n", "\n"},
        WholeKeyCase{"Tab", "\t", "\t"}, WholeKeyCase{"Delete127IsBackspace", "\x7f", "\b"},
        WholeKeyCase{"CtrlH", "\b", "\b"}, WholeKeyCase{"CtrlC", "\x03", "\x03"},
        WholeKeyCase{"CtrlS", "\x13", "\x13"}, WholeKeyCase{"CtrlBackslash", "\x1c", "\x1c"},
        WholeKeyCase{"CtrlAt", "\0"s, pcKey(3)}, WholeKeyCase{"UmlautA", "\xc3\xa4", "\x84"},
        WholeKeyCase{"SharpS", "\xc3\x9f", "\xe1"}, WholeKeyCase{"EAcute", "\xc3\xa9", "\x82"},
        WholeKeyCase{"GreekAlpha", "\xce\xb1", "\xe0"},
        WholeKeyCase{"GreekCapitalOmega", "\xce\xa9", "\xea"}),
    [](const auto& info) { return std::string(info.param.name); });

// Letter keys of keyboards whose characters the PC set does not have (a Polish, Czech, Russian
// or Japanese user's, the euro sign) still end a wait for any key: they give the question mark.
INSTANTIATE_TEST_SUITE_P(CharactersOutsideThePcSet, TranslatesWholeKey,
                         testing::Values(WholeKeyCase{"EuroSign", "\xe2\x82\xac", "?"},
                                         WholeKeyCase{"PolishLWithStroke", "\xc5\x82", "?"},
                                         WholeKeyCase{"CzechCWithCaron", "\xc4\x8d", "?"},
                                         WholeKeyCase{"CyrillicZhe", "\xd0\x96", "?"},
                                         WholeKeyCase{"HiraganaA", "\xe3\x81\x82", "?"},
                                         WholeKeyCase{"CjkSun", "\xe6\x97\xa5", "?"},
                                         WholeKeyCase{"EmojiOutsideTheBasicPlane",
                                                      "\xf0\x9f\x98\x80", "?"}),
                         [](const auto& info) { return std::string(info.param.name); });

// F1 to F10 are 59 to 68; Shift adds 25, Ctrl 35 and Alt 45, so F10 gives 93, 103 and 113. F11 and
// F12 are 133 and 134 and go up by 2, 4 and 6 instead. The modifier parameter is 1 plus bits for
// Shift (1), Alt (2), Ctrl (4) and Meta (8): 7 is Ctrl with Alt and gives F5 63 + 45 = 108, and 9
// is Meta, which counts as Alt. The numbers before the tilde have holes, 15 being F5 and 17 F6, so
// they cannot be computed from the key number by one offset.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, TranslatesWholeKey,
    testing::Values(
        // F1 to F4: SS3 (xterm), CSI ~ (VT220, rxvt), Linux console
        WholeKeyCase{"F1Ss3", "\x1bOP", pcKey(59)}, WholeKeyCase{"F2Ss3", "\x1bOQ", pcKey(60)},
        WholeKeyCase{"F3Ss3", "\x1bOR", pcKey(61)}, WholeKeyCase{"F4Ss3", "\x1bOS", pcKey(62)},
        WholeKeyCase{"F1Tilde", "\x1b[11~", pcKey(59)},
        WholeKeyCase{"F4Tilde", "\x1b[14~", pcKey(62)},
        WholeKeyCase{"F1Linux", "\x1b[[A", pcKey(59)},
        WholeKeyCase{"F5Linux", "\x1b[[E", pcKey(63)}, WholeKeyCase{"F5", "\x1b[15~", pcKey(63)},
        WholeKeyCase{"F6", "\x1b[17~", pcKey(64)}, WholeKeyCase{"F7", "\x1b[18~", pcKey(65)},
        WholeKeyCase{"F8", "\x1b[19~", pcKey(66)}, WholeKeyCase{"F9", "\x1b[20~", pcKey(67)},
        WholeKeyCase{"F10", "\x1b[21~", pcKey(68)}, WholeKeyCase{"F11", "\x1b[23~", pcKey(133)},
        WholeKeyCase{"F12", "\x1b[24~", pcKey(134)},
        // modifier parameter: 2 Shift, 3 Alt, 5 Ctrl; Alt wins over Ctrl, Ctrl over Shift
        WholeKeyCase{"ShiftF1", "\x1b[1;2P", pcKey(84)},
        WholeKeyCase{"CtrlF1", "\x1b[1;5P", pcKey(94)},
        WholeKeyCase{"AltF1", "\x1b[1;3P", pcKey(104)},
        WholeKeyCase{"ShiftF1OldSs3", "\x1bO2P", pcKey(84)},
        WholeKeyCase{"ShiftF10", "\x1b[21;2~", pcKey(93)},
        WholeKeyCase{"CtrlF10", "\x1b[21;5~", pcKey(103)},
        WholeKeyCase{"AltF10", "\x1b[21;3~", pcKey(113)},
        WholeKeyCase{"ShiftF11", "\x1b[23;2~", pcKey(135)},
        WholeKeyCase{"ShiftF12", "\x1b[24;2~", pcKey(136)},
        WholeKeyCase{"CtrlF11", "\x1b[23;5~", pcKey(137)},
        WholeKeyCase{"CtrlF12", "\x1b[24;5~", pcKey(138)},
        WholeKeyCase{"AltF11", "\x1b[23;3~", pcKey(139)},
        WholeKeyCase{"AltF12", "\x1b[24;3~", pcKey(140)},
        WholeKeyCase{"CtrlAltF5", "\x1b[15;7~", pcKey(108)},
        WholeKeyCase{"CtrlShiftF5", "\x1b[15;6~", pcKey(98)},
        WholeKeyCase{"MetaF5", "\x1b[15;9~", pcKey(108)},
        WholeKeyCase{"RxvtShiftF6", "\x1b[17$", pcKey(89)},
        WholeKeyCase{"RxvtCtrlF6", "\x1b[17^", pcKey(99)}),
    [](const auto& info) { return std::string(info.param.name); });

// With a letter at the end the key is the letter and the first parameter is just 1; with a tilde
// the first parameter is the key. The modifier comes second in both forms. Alt adds 80 to the
// plain code (Up 72 to 152, Del 83 to 163), while the Ctrl codes follow no single offset (Up 141,
// Down 145, Left 115) and need a table. Keypad letters lie 0x40 above their character: 'w' 0x77
// gives '7' 0x37, and 'M' 0x4D gives Enter 0x0D.
INSTANTIATE_TEST_SUITE_P(
    CursorAndEditingKeys, TranslatesWholeKey,
    testing::Values(
        WholeKeyCase{"UpCsi", "\x1b[A", pcKey(72)}, WholeKeyCase{"DownCsi", "\x1b[B", pcKey(80)},
        WholeKeyCase{"RightCsi", "\x1b[C", pcKey(77)}, WholeKeyCase{"LeftCsi", "\x1b[D", pcKey(75)},
        WholeKeyCase{"HomeCsi", "\x1b[H", pcKey(71)}, WholeKeyCase{"EndCsi", "\x1b[F", pcKey(79)},
        WholeKeyCase{"UpSs3", "\x1bOA", pcKey(72)}, WholeKeyCase{"LeftSs3", "\x1bOD", pcKey(75)},
        WholeKeyCase{"HomeSs3", "\x1bOH", pcKey(71)}, WholeKeyCase{"EndSs3", "\x1bOF", pcKey(79)},
        WholeKeyCase{"HomeTilde", "\x1b[1~", pcKey(71)},
        WholeKeyCase{"InsTilde", "\x1b[2~", pcKey(82)},
        WholeKeyCase{"DelTilde", "\x1b[3~", pcKey(83)},
        WholeKeyCase{"EndTilde", "\x1b[4~", pcKey(79)},
        WholeKeyCase{"PgUpTilde", "\x1b[5~", pcKey(73)},
        WholeKeyCase{"PgDnTilde", "\x1b[6~", pcKey(81)},
        WholeKeyCase{"HomeRxvt", "\x1b[7~", pcKey(71)},
        WholeKeyCase{"EndRxvt", "\x1b[8~", pcKey(79)},
        WholeKeyCase{"ShiftUpKeepsCode", "\x1b[1;2A", pcKey(72)},
        WholeKeyCase{"CtrlUp", "\x1b[1;5A", pcKey(141)},
        WholeKeyCase{"CtrlDown", "\x1b[1;5B", pcKey(145)},
        WholeKeyCase{"CtrlLeft", "\x1b[1;5D", pcKey(115)},
        WholeKeyCase{"CtrlRight", "\x1b[1;5C", pcKey(116)},
        WholeKeyCase{"CtrlHome", "\x1b[1;5H", pcKey(119)},
        WholeKeyCase{"CtrlEnd", "\x1b[1;5F", pcKey(117)},
        WholeKeyCase{"CtrlPgUp", "\x1b[5;5~", pcKey(132)},
        WholeKeyCase{"CtrlPgDn", "\x1b[6;5~", pcKey(118)},
        WholeKeyCase{"CtrlIns", "\x1b[2;5~", pcKey(146)},
        WholeKeyCase{"CtrlDel", "\x1b[3;5~", pcKey(147)},
        WholeKeyCase{"AltUp", "\x1b[1;3A", pcKey(152)},
        WholeKeyCase{"AltLeft", "\x1b[1;3D", pcKey(155)},
        WholeKeyCase{"AltDel", "\x1b[3;3~", pcKey(163)},
        WholeKeyCase{"AltPgDn", "\x1b[6;3~", pcKey(161)},
        WholeKeyCase{"AltUpByEscPrefix", "\x1b\x1b[A", pcKey(152)},
        WholeKeyCase{"ShiftTab", "\x1b[Z", pcKey(15)}, WholeKeyCase{"KeypadEnter", "\x1bOM", "\r"},
        WholeKeyCase{"KeypadSeven", "\x1bOw", "7"}, WholeKeyCase{"KeypadStar", "\x1bOj", "*"}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes follow the place of the key on the keyboard, not the alphabet: Q is 16, A 30 and Z 44.
// Upper case gives the same code as lower case, and 0 comes after 9, with 129. The literals before
// "a" and the digits are split because a hex escape takes in every hex digit that follows: "\x1ba"
// would be read as one number, 0x1BA.
INSTANTIATE_TEST_SUITE_P(AltKeys, TranslatesWholeKey,
                         testing::Values(WholeKeyCase{"AltQ", "\x1bq", pcKey(16)},
                                         WholeKeyCase{"AltA",
                                                      "\x1b"
                                                      "a",
                                                      pcKey(30)},
                                         WholeKeyCase{"AltZ", "\x1bz", pcKey(44)},
                                         WholeKeyCase{"AltM", "\x1bm", pcKey(50)},
                                         WholeKeyCase{"AltShiftX", "\x1bX", pcKey(45)},
                                         WholeKeyCase{"Alt1",
                                                      "\x1b"
                                                      "1",
                                                      pcKey(120)},
                                         WholeKeyCase{"Alt9",
                                                      "\x1b"
                                                      "9",
                                                      pcKey(128)},
                                         WholeKeyCase{"Alt0",
                                                      "\x1b"
                                                      "0",
                                                      pcKey(129)},
                                         WholeKeyCase{"AltBackspace", "\x1b\x7f", pcKey(14)},
                                         WholeKeyCase{"AltEnter", "\x1b\r", pcKey(28)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sequences that are not keys (reports, pasting marks, keys the PC does not have) are taken out
// whole and give no key.
INSTANTIATE_TEST_SUITE_P(UnknownSequencesDropped, TranslatesWholeKey,
                         testing::Values(WholeKeyCase{"TildeNumberUnknown", "\x1b[99~", ""},
                                         WholeKeyCase{"PasteStart", "\x1b[200~", ""},
                                         WholeKeyCase{"MouseReport", "\x1b[<0;12;5M", ""},
                                         WholeKeyCase{"PrivateReport", "\x1b[?1;2c", ""},
                                         WholeKeyCase{"UnknownFinal", "\x1b[5y", ""},
                                         WholeKeyCase{"WithIntermediate", "\x1b[1 q", ""},
                                         WholeKeyCase{"KeypadBegin", "\x1b[E", ""},
                                         WholeKeyCase{"UnknownSs3", "\x1bOz", ""},
                                         WholeKeyCase{"AltControlChar", "\x1b\x01", ""},
                                         WholeKeyCase{"StrayContinuationByte", "\x80", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller has to drop consumedBytes and call again for the next key. F1 is the three bytes ESC
// O P, so "q" is at the front after substr(3), and the cursor sequence behind it must not change
// the answer.
TEST(TranslateKey, TakesOnlyTheFirstKeyOfSeveral) {
  const std::string typed = "\x1bOPq\x1b[A";
  const KeyScanResult first = translateKey(typed, true);
  EXPECT_EQ(first.key, pcKey(59));
  ASSERT_EQ(first.consumedBytes, 3u);
  const KeyScanResult second = translateKey(std::string_view(typed).substr(3), true);
  EXPECT_EQ(second.key, "q");
  EXPECT_EQ(second.consumedBytes, 1u);
}

// The escape byte is a key of its own and also the start of longer sequences, so only the second
// argument tells the two readings apart.
TEST(TranslateKey, LoneEscapeWaitsThenIsTheEscKey) {
  EXPECT_EQ(translateKey("\x1b", true).scan, KeyScan::NeedMore);
  const KeyScanResult settled = translateKey("\x1b", false);
  ASSERT_EQ(settled.scan, KeyScan::Decoded);
  EXPECT_EQ(settled.key, "\x1b");
  EXPECT_EQ(settled.consumedBytes, 1u);
}

// Two escapes can also begin an Alt cursor key, as in the AltUpByEscPrefix row, hence NeedMore
// while bytes may come. Once settled, just one byte is used, and the second escape is left for the
// next call to return as its own key.
TEST(TranslateKey, TwoEscapesAreTwoEscKeys) {
  const KeyScanResult first = translateKey("\x1b\x1b", false);
  EXPECT_EQ(first.key, "\x1b");
  EXPECT_EQ(first.consumedBytes, 1u);
  EXPECT_EQ(translateKey("\x1b\x1b", true).scan, KeyScan::NeedMore);
}

TEST(TranslateKey, EscapeBeforeACharacterKeyIsAlt) {
  // Esc typed and then a letter: the terminal cannot tell this from Alt with the letter.
  EXPECT_EQ(translateKey("\x1bx", true).key, pcKey(45));
}

TEST(TranslateKey, SequenceSplitAcrossReadsCompletesOnTheLaterBytes) {
  // Each prefix of a sequence asks for more; the whole gives the key.
  const std::vector<std::string> sequences = {"\x1b[1;5P", "\x1b[24;2~", "\x1bOA", "\x1b[[B",
                                              "\xc3\xa4"};
  // The sequences cover parameters with a letter, parameters with a tilde, SS3, the Linux console
  // form and a two-byte character. In "\x1b[[B" the second bracket must not be taken for the end
  // of the sequence, although its byte value would allow that.
  for (const std::string& sequence : sequences) {
    // Runs over the proper prefixes only, from one byte to one short of the whole; an empty input
    // is not tried.
    for (std::size_t length = 1; length < sequence.size(); ++length) {
      EXPECT_EQ(translateKey(sequence.substr(0, length), true).scan, KeyScan::NeedMore)
          << testing::PrintToString(sequence) << " cut at " << length;
    }
    const KeyScanResult whole = translateKey(sequence, true);
    EXPECT_EQ(whole.scan, KeyScan::Decoded) << testing::PrintToString(sequence);
    EXPECT_EQ(whole.consumedBytes, sequence.size());
    EXPECT_FALSE(whole.key.empty());
  }
}

// All five bytes have to go. If just the escape were taken, "[1;5" would turn up as typed
// characters.
TEST(TranslateKey, UnfinishedSequenceIsDroppedWhenNoMoreComes) {
  const KeyScanResult result = translateKey("\x1b[1;5", false);
  ASSERT_EQ(result.scan, KeyScan::Decoded);
  EXPECT_EQ(result.consumedBytes, 5u);
  EXPECT_EQ(result.key, "");
}

// While more may come these two bytes open a sequence and give NeedMore, as the prefixes in the
// split test show. With nothing behind them they are ordinary keys pressed with Alt, coded by
// keyboard place like the letters in AltKeys.
TEST(TranslateKey, EscapeWithBracketOrOAloneIsAltWithThatKey) {
  EXPECT_EQ(translateKey("\x1b[", false).key, pcKey(26));
  EXPECT_EQ(translateKey("\x1bO", false).key, pcKey(24));
}

// A carriage return cannot belong to the sequence, so ESC [ 1 is dropped and the return stays at
// the front, where the next call can give it as Enter.
TEST(TranslateKey, SequenceBrokenOffByAControlByteStopsBeforeIt) {
  const KeyScanResult result = translateKey("\x1b[1\r", true);
  EXPECT_EQ(result.key, "");
  EXPECT_EQ(result.consumedBytes, 3u);
}

// 42 bytes without a final byte. Although more bytes may come, the answer must not be NeedMore, or
// a run that never ends would hold back every key typed after it.
TEST(TranslateKey, EndlessParameterRunIsDroppedInsteadOfWaitedFor) {
  const std::string endless = "\x1b[" + std::string(40, '1');
  const KeyScanResult result = translateKey(endless, true);
  ASSERT_EQ(result.scan, KeyScan::Decoded);
  EXPECT_EQ(result.consumedBytes, endless.size());
  EXPECT_EQ(result.key, "");
}

}  // namespace
}  // namespace varntess
