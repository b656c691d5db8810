/*
 * Feeds byte strings to the terminal key decoder and compares the keys that come out, written as
 * text by one helper, with tables of wanted names. One group takes its bytes from tput for several
 * terminals' descriptions; the others spell the bytes out, mostly with an empty TerminalKeys so
 * that the decoder's own forms decide. Some tests call decodeTerminalKey directly, where the last
 * argument tells whether more bytes may still come; the others go through keysOf, which cuts the
 * bytes into reads and collects the keys. The locale tests set LOCPATH or LC_ALL for the whole
 * process and unset them at their end, since later tests in the process would see them.
 */
#include "platform/linux/terminal_keys.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/assert_failure.h"
#include "support/terminal_reads.h"

namespace varntess::platform {
namespace {

using namespace std::string_literals;

// A key as the tables below write it: modifiers, then the key's name or "char" and the code point.
std::string describe(const std::optional<KeyEvent>& key) {
  // A decoded sequence may hold no key, as a report does; the tables write that result as "none".
  if (!key) {
    return "none";
  }
  // Indexed by the numeric value of Key, so the names must stand in the order of its enumerators,
  // with Character at 0. A key added in the middle of the enumeration would give every later key
  // its neighbour's name.
  constexpr std::array<std::string_view, 24> kNames = {
      "char",  "F1",   "F2",  "F3",     "F4",       "F5",     "F6",     "F7",
      "F8",    "F9",   "F10", "F11",    "F12",      "Up",     "Down",   "Left",
      "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Delete", "KeypadCentre"};
  std::string text;
  // The prefixes have a fixed order, Ctrl, Alt, Shift, and the comparison is of plain text: a
  // table must write "Ctrl+Alt+F5", as "Alt+Ctrl+F5" would never match.
  text += key->modifiers.ctrl ? "Ctrl+" : "";
  text += key->modifiers.alt ? "Alt+" : "";
  text += key->modifiers.shift ? "Shift+" : "";
  // at() throws for a key beyond the table, where a plain index would read past its end.
  text += kNames.at(static_cast<std::size_t>(key->key));
  // Only a character key carries a code point worth showing: Shift-Tab gives "Shift+char 9", while
  // F1 stays "F1".
  if (key->key == Key::Character) {
    text += " " + std::to_string(static_cast<unsigned long>(key->character));
  }
  return text;
}

// The string that `tput` gives for a capability of a terminal's description; nullopt when the
// description has none.
std::optional<std::string> tputString(const std::string& terminal, const std::string& capability) {
  // Both names stand between single quotes in a shell command, so neither may hold a quote itself;
  // the callers pass names written in this file. tput's complaints about a missing capability are
  // kept out of the test's output.
  const std::string command = "tput -T '" + terminal + "' '" + capability + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 256> chunk{};
  std::size_t count = 0;
  // Appending by count keeps zero bytes and lets the string be longer than one chunk.
  while ((count = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    text.append(chunk.data(), count);
  }
  // pclose waits for the shell and gives its status, which is not 0 when tput is not installed,
  // does not know the terminal or finds no such capability. Success with no output counts as
  // absent too, because the decoder takes no empty input.
  const int status = ::pclose(pipe);
  if (status != 0 || text.empty()) {
    return std::nullopt;
  }
  return text;
}

// One row of a table: a terminfo capability and the text that describe() must give for its string.
// Both are views, so they need storage that outlives the row, as string literals have.
struct DescribedKey {
  std::string_view capability;
  std::string_view key;
};

// Keys every description below has, with what they are.
constexpr std::array<DescribedKey, 22> kCommonKeys = {{
    {"kf1", "F1"},     {"kf2", "F2"},       {"kf3", "F3"},       {"kf4", "F4"},
    {"kf5", "F5"},     {"kf6", "F6"},       {"kf7", "F7"},       {"kf8", "F8"},
    {"kf9", "F9"},     {"kf10", "F10"},     {"kf11", "F11"},     {"kf12", "F12"},
    {"kcuu1", "Up"},   {"kcud1", "Down"},   {"kcub1", "Left"},   {"kcuf1", "Right"},
    {"kpp", "PageUp"}, {"knp", "PageDown"}, {"kich1", "Insert"}, {"kdch1", "Delete"},
    {"khome", "Home"}, {"kend", "End"},
}};

// F13 to F20 of descriptions whose strings carry no modifier: Shift-F3 to Shift-F10.
constexpr std::array<DescribedKey, 8> kShiftedByNumber = {{
    {"kf13", "Shift+F3"},
    {"kf14", "Shift+F4"},
    {"kf15", "Shift+F5"},
    {"kf16", "Shift+F6"},
    {"kf17", "Shift+F7"},
    {"kf18", "Shift+F8"},
    {"kf19", "Shift+F9"},
    {"kf20", "Shift+F10"},
}};

// F13 to F20 of the xterm family, whose strings name the key and the modifier.
constexpr std::array<DescribedKey, 8> kShiftedInTheSequence = {{
    {"kf13", "Shift+F1"},
    {"kf14", "Shift+F2"},
    {"kf15", "Shift+F3"},
    {"kf16", "Shift+F4"},
    {"kf17", "Shift+F5"},
    {"kf18", "Shift+F6"},
    {"kf19", "Shift+F7"},
    {"kf20", "Shift+F8"},
}};

// One terminal to test. The name goes to tput and to terminalKeysOfDescription alike, so that the
// bytes and the keys come from the same description.
struct DescriptionCase {
  std::string_view terminal;
  std::vector<DescribedKey> keys;  // besides kCommonKeys
};

// GoogleTest finds this overload through the type's namespace and prints a failing case by its
// terminal; without it the parameter would be shown as raw bytes.
void PrintTo(const DescriptionCase& entry, std::ostream* out) {
  *out << entry.terminal;
}

// Takes the first list by value, so that it can be extended and returned and a case can be written
// as one expression. The two keys of "linux" and the eight of kShiftedByNumber make ten.
std::vector<DescribedKey> with(std::vector<DescribedKey> keys,
                               const std::array<DescribedKey, 8>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

class DecodesEveryKeyOfTheDescription : public testing::TestWithParam<DescriptionCase> {};

// The decoder gets its keys from terminalKeysOfDescription, while the bytes come separately from
// tput. The test thus follows whatever descriptions the machine has, and the tables need to name
// only the keys.
TEST_P(DecodesEveryKeyOfTheDescription, AsTheKeyItNames) {
  const DescriptionCase& entry = GetParam();
  const std::string terminal(entry.terminal);
  // xterm's F1 shows whether tput works here at all. Failing that, the case is skipped; once it
  // passes, a capability missing from the tested terminal is a failure.
  if (!tputString("xterm", "kf1")) {
    GTEST_SKIP() << "tput or the terminfo descriptions are not installed";
  }
  const TerminalKeys keys = terminalKeysOfDescription(terminal.c_str());
  const LocaleCharacters characters("C.UTF-8");
  std::vector<DescribedKey> all(kCommonKeys.begin(), kCommonKeys.end());
  all.insert(all.end(), entry.keys.begin(), entry.keys.end());
  for (const DescribedKey& described : all) {
    const std::string capability(described.capability);
    const std::optional<std::string> bytes = tputString(terminal, capability);
    // This must end the case and not merely record a failure, because *bytes is read below.
    ASSERT_TRUE(bytes.has_value()) << terminal << " has no " << capability;
    // The true says that more bytes may follow, so a complete sequence has to be decided without
    // waiting for the next one.
    const KeyScanResult result = decodeTerminalKey(keys, characters, *bytes, true);
    EXPECT_EQ(result.scan, KeyScan::Decoded) << terminal << " " << capability;
    // If fewer bytes were taken, the rest of the sequence would come out as typed characters.
    EXPECT_EQ(result.consumedBytes, bytes->size()) << terminal << " " << capability;
    EXPECT_EQ(describe(result.key), described.key)
        << terminal << " " << capability << " " << testing::PrintToString(*bytes);
  }
}

// Numbers above F12 mean different keys from one description to the next. In xterm-256color each
// modifier adds a multiple of 12: kf25 is 24 + 1, Ctrl+F1, and kf63 is 60 + 3, Alt+Shift+F3. In
// rxvt Shift adds 10, Ctrl 22 and both 32: kf21 is Shift+F11, kf23 is Ctrl+F1 and kf35 is
// Ctrl+Shift+F3.
INSTANTIATE_TEST_SUITE_P(
    Terminals, DecodesEveryKeyOfTheDescription,
    testing::Values(
        DescriptionCase{
            "linux", with({{"kcbt", "Shift+char 9"}, {"kb2", "KeypadCentre"}}, kShiftedByNumber)},
        DescriptionCase{"rxvt-unicode", with({{"kcbt", "Shift+char 9"},
                                              {"ka1", "Home"},
                                              {"kb2", "KeypadCentre"},
                                              {"kc3", "PageDown"},
                                              {"kent", "char 13"},
                                              {"kDC", "Shift+Delete"},
                                              {"kDC5", "Ctrl+Delete"},
                                              {"kNXT6", "Ctrl+Shift+PageDown"},
                                              {"kUP5", "Ctrl+Up"},
                                              {"kLFT5", "Ctrl+Left"},
                                              {"kRIT", "Shift+Right"}},
                                             kShiftedByNumber)},
        DescriptionCase{"rxvt", with({{"kf21", "Shift+F11"},
                                      {"kf23", "Ctrl+F1"},
                                      {"kf35", "Ctrl+Shift+F3"},
                                      {"kf42", "Ctrl+Shift+F10"},
                                      {"kf43", "Ctrl+Shift+F11"}},
                                     kShiftedByNumber)},
        DescriptionCase{"putty",
                        with({{"kcbt", "Shift+char 9"}, {"kent", "char 13"}}, kShiftedByNumber)},
        DescriptionCase{"screen", {{"kcbt", "Shift+char 9"}}},
        DescriptionCase{"xterm-256color", with({{"kcbt", "Shift+char 9"},
                                                {"kf25", "Ctrl+F1"},
                                                {"kf36", "Ctrl+F12"},
                                                {"kf49", "Alt+F1"},
                                                {"kf63", "Alt+Shift+F3"},
                                                {"kb2", "KeypadCentre"},
                                                {"ka1", "Home"},
                                                {"kent", "char 13"},
                                                {"kUP5", "Ctrl+Up"},
                                                {"kLFT3", "Alt+Left"},
                                                {"kDC", "Shift+Delete"},
                                                {"kNXT7", "Ctrl+Alt+PageDown"}},
                                               kShiftedInTheSequence)},
        DescriptionCase{"st-256color",
                        with({{"kf25", "Ctrl+F1"}, {"ka1", "Home"}, {"kc3", "PageDown"}},
                             kShiftedInTheSequence)}),
    [](const auto& info) {
      // A GoogleTest name may hold only letters, digits and underscores, so "xterm-256color"
      // becomes "xterm_256color". Two terminals must not become equal by this, as the names in a
      // suite have to be unique.
      std::string name(info.param.terminal);
      for (char& ch : name) {
        ch = ch == '-' ? '_' : ch;
      }
      return name;
    });

// Bytes a terminal sends without its description known: the xterm family's forms.
struct BytesCase {
  // Used unchanged as the end of the test's name, so it must be unique and made of letters and
  // digits.
  std::string_view name;
  // Carries its own length, which the ZeroByte case needs: "\0"s is a string of one byte, where a
  // plain literal would end before it.
  std::string bytes;
  std::string_view key;
};

// Keeps a failure's output to the case's name, as the bytes themselves may hold escape sequences
// that a terminal would act on.
void PrintTo(const BytesCase& entry, std::ostream* out) {
  *out << entry.name;
}

class DecodesTheXtermFamilysForms : public testing::TestWithParam<BytesCase> {};

// With no description only the forms built into the decoder can match. A sequence that is no key
// must be Decoded and taken to its last byte as well, with the key left empty.
TEST_P(DecodesTheXtermFamilysForms, Whole) {
  const TerminalKeys noDescription;
  const LocaleCharacters characters("C.UTF-8");
  const BytesCase& entry = GetParam();
  const KeyScanResult result = decodeTerminalKey(noDescription, characters, entry.bytes, true);
  ASSERT_EQ(result.scan, KeyScan::Decoded);
  EXPECT_EQ(result.consumedBytes, entry.bytes.size());
  EXPECT_EQ(describe(result.key), entry.key);
}

// In xterm's forms the modifier number is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 5
// is Ctrl, 7 is 1 + 2 + 4, Ctrl and Alt, and 9 is Meta, which is wanted as Alt. The final R serves
// two purposes: ESC [1;5R is Ctrl+F3, but with a first number of 12 it reports the cursor's
// position and gives no key.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodesTheXtermFamilysForms,
    testing::Values(
        BytesCase{"Letter", "a", "char 97"}, BytesCase{"Enter", "\r", "char 13"},
        BytesCase{"Delete127IsBackspace", "\x7f", "char 8"}, BytesCase{"CtrlH", "\b", "char 8"},
        BytesCase{"CtrlC", "\x03", "char 3"}, BytesCase{"ZeroByte", "\0"s, "char 0"},
        BytesCase{"F1Ss3", "\x1bOP", "F1"}, BytesCase{"F4Tilde", "\x1b[14~", "F4"},
        BytesCase{"F1Linux", "\x1b[[A", "F1"}, BytesCase{"F5Linux", "\x1b[[E", "F5"},
        BytesCase{"F12", "\x1b[24~", "F12"}, BytesCase{"ShiftF1", "\x1b[1;2P", "Shift+F1"},
        BytesCase{"CtrlF1", "\x1b[1;5P", "Ctrl+F1"}, BytesCase{"CtrlF3", "\x1b[1;5R", "Ctrl+F3"},
        BytesCase{"ShiftF1OldSs3", "\x1bO2P", "Shift+F1"},
        BytesCase{"ShiftF10", "\x1b[21;2~", "Shift+F10"},
        BytesCase{"CtrlAltF5", "\x1b[15;7~", "Ctrl+Alt+F5"},
        BytesCase{"MetaF5", "\x1b[15;9~", "Alt+F5"},
        BytesCase{"RxvtShiftF6", "\x1b[17$", "Shift+F6"},
        BytesCase{"RxvtCtrlF6", "\x1b[17^", "Ctrl+F6"},
        BytesCase{"RxvtCtrlShiftF6", "\x1b[17@", "Ctrl+Shift+F6"},
        BytesCase{"UpCsi", "\x1b[A", "Up"}, BytesCase{"EndSs3", "\x1bOF", "End"},
        BytesCase{"HomeRxvt", "\x1b[7~", "Home"}, BytesCase{"CtrlLeft", "\x1b[1;5D", "Ctrl+Left"},
        BytesCase{"AltUp", "\x1b[1;3A", "Alt+Up"},
        BytesCase{"AltUpByEscPrefix", "\x1b\x1b[A", "Alt+Up"},
        BytesCase{"AltF1ByEscPrefix", "\x1b\x1bOP", "Alt+F1"},
        BytesCase{"KeypadCentre", "\x1b[E", "KeypadCentre"},
        BytesCase{"ShiftTab", "\x1b[Z", "Shift+char 9"},
        BytesCase{"KeypadEnter", "\x1bOM", "char 13"},
        BytesCase{"KeypadSeven", "\x1bOw", "char 55"}, BytesCase{"KeypadStar", "\x1bOj", "char 42"},
        BytesCase{"AltQ", "\x1bq", "Alt+char 113"}, BytesCase{"AltShiftY", "\x1bY", "Alt+char 89"},
        BytesCase{"AltBackspace", "\x1b\x7f", "Alt+char 8"},
        BytesCase{"AltEnter", "\x1b\r", "Alt+char 13"},
        BytesCase{"AltEAcute", "\x1b\xc3\xa9", "Alt+char 233"},
        // Sequences that are not keys (reports, pasting marks, keys the PC does not have) are
        // taken out whole and give no key.
        BytesCase{"TildeNumberUnknown", "\x1b[99~", "none"},
        BytesCase{"PasteStart", "\x1b[200~", "none"},
        BytesCase{"MouseReport", "\x1b[<0;12;5M", "none"},
        BytesCase{"PrivateReport", "\x1b[?1;2c", "none"},
        BytesCase{"UnknownFinal", "\x1b[5y", "none"},
        BytesCase{"CursorPositionReport", "\x1b[12;40R", "none"},
        BytesCase{"CursorPositionReportInColumnOne", "\x1b[12;1R", "none"},
        BytesCase{"ThreeParametersBeforeALetter", "\x1b[1;5;2A", "none"},
        BytesCase{"WithIntermediate", "\x1b[1 q", "none"},
        BytesCase{"UnknownSs3", "\x1bOz", "none"},
        BytesCase{"ShiftF3OfTheLinuxConsoleWithoutItsDescription", "\x1b[25~", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decodes from the front of one string, erases what was taken and goes on until nothing is left.
// The six results are the unknown sequence, x, F1, q, the pasting mark and Up; the two that are no
// key still have to move the input forward.
TEST(DecodeTerminalKey, TakesOneKeyAtATimeAndReadsOnPastASequenceThatIsNoKey) {
  const TerminalKeys noDescription;
  const LocaleCharacters characters("C.UTF-8");
  std::string typed = "\x1b[99~x\x1bOPq\x1b[200~\x1b[A";
  std::vector<std::string> keys;
  while (!typed.empty()) {
    const KeyScanResult result = decodeTerminalKey(noDescription, characters, typed, true);
    ASSERT_EQ(result.scan, KeyScan::Decoded) << testing::PrintToString(typed);
    // Taking nothing would leave the string as it was and the loop without an end.
    ASSERT_GT(result.consumedBytes, 0u);
    keys.push_back(describe(result.key));
    typed.erase(0, result.consumedBytes);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"none", "char 120", "F1", "char 113", "none", "Up"}));
}

// The same kind of beginning is tried both ways: while more may come the decoder has to wait, and
// once nothing more will come it has to settle.
TEST(DecodeTerminalKey, BegunSequenceAsksForMoreThenIsDecidedAsItStands) {
  const TerminalKeys noDescription;
  const LocaleCharacters characters("C.UTF-8");
  for (const std::string& sequence :
       {"\x1b[1;5P"s, "\x1b[24;2~"s, "\x1bOA"s, "\x1b[[B"s, "\xc3\xa4"s, "\x1b\x1b[A"s}) {
    // Starts at 1, since empty input is refused. ESC O A is cut to ESC and to ESC O, which would
    // be Esc and Alt-O by themselves, so answering at once would break up the Up key.
    for (std::size_t length = 1; length < sequence.size(); ++length) {
      EXPECT_EQ(decodeTerminalKey(noDescription, characters, sequence.substr(0, length), true).scan,
                KeyScan::NeedMore)
          << testing::PrintToString(sequence) << " cut at " << length;
    }
  }
  const struct {
    std::string bytes;
    // Only for two ESCs is this less than the input: 1 of 2 bytes, so that the second is left to
    // be a key of its own at the next call.
    std::size_t consumed;
    std::string_view key;
  } settled[] = {
      {"\x1b", 1, "char 27"},       // a lone ESC is the Esc key
      {"\x1b\x1b", 1, "char 27"},   // two are two
      {"\x1b[", 2, "Alt+char 91"},  // ESC '[' and nothing more: Alt-[
      {"\x1bO", 2, "Alt+char 79"},  // Alt-O
      {"\x1b[1;5", 5, "none"},      // an unfinished sequence is dropped
      {"\xc3", 1, "char 63"},       // a cut character is a key giving '?'
  };
  for (const auto& entry : settled) {
    // The false says that no more bytes will come, which rules out NeedMore: every entry must be
    // decided from what is there.
    const KeyScanResult result = decodeTerminalKey(noDescription, characters, entry.bytes, false);
    EXPECT_EQ(result.scan, KeyScan::Decoded) << testing::PrintToString(entry.bytes);
    EXPECT_EQ(result.consumedBytes, entry.consumed) << testing::PrintToString(entry.bytes);
    EXPECT_EQ(describe(result.key), entry.key) << testing::PrintToString(entry.bytes);
  }
}

// At least one byte is a precondition of both decodeTerminalKey and decode(). It is checked by an
// assertion, so there is an exception to expect only in a build that has assertions on.
TEST(DecodeTerminalKey, NothingToDecodeIsRefused) {
  if (!test_support::kAssertsChecked) {
    GTEST_SKIP() << "built without VARNTESS_ASSERTS";
  }
  const TerminalKeys noDescription;
  const LocaleCharacters characters("C.UTF-8");
  EXPECT_THROW(decodeTerminalKey(noDescription, characters, "", true),
               test_support::AssertionFailure);
  EXPECT_THROW(characters.decode(""), test_support::AssertionFailure);
}

TEST(DecodeTerminalKey, BrokenOrEndlessSequenceIsDroppedInsteadOfWaitedFor) {
  const TerminalKeys noDescription;
  const LocaleCharacters characters("C.UTF-8");
  // A carriage return cannot continue ESC [ 1, so those three bytes go and the carriage return
  // stays for the next call, where it is Enter.
  const KeyScanResult broken = decodeTerminalKey(noDescription, characters, "\x1b[1\r", true);
  EXPECT_EQ(broken.consumedBytes, 3u) << "stops before the byte that broke it";
  EXPECT_FALSE(broken.key.has_value());
  // However much more came, only the longest sequence waited for is dropped.
  const std::string endless = "\x1b[" + std::string(kLongestSequenceBytes + 40, '1');
  // The input is 42 bytes longer than the limit, the two of ESC [ and 40 more digits. The decoder
  // has to cut it at the limit and not ask for more, although it is told that more may come.
  const KeyScanResult result = decodeTerminalKey(noDescription, characters, endless, true);
  ASSERT_EQ(result.scan, KeyScan::Decoded);
  EXPECT_EQ(result.consumedBytes, kLongestSequenceBytes);
  EXPECT_FALSE(result.key.has_value());
}

// A Latin-1 locale of the test's own where the system has none installed: localedef builds it
// into a temporary folder that LOCPATH points at.
const char* const kLatin1Locale = "de_DE.ISO-8859-1";

// When it has to build the locale it sets LOCPATH for the whole process, so it must be called
// before a LocaleCharacters of that name is made. It returns false, with LOCPATH untouched, when
// localedef fails.
bool latin1LocaleAvailable() {
  // newlocale looks for the locale without changing the one the process uses. Only its presence
  // matters here, so the object is freed at once.
  if (locale_t probe = ::newlocale(LC_CTYPE_MASK, kLatin1Locale, static_cast<locale_t>(nullptr))) {
    ::freelocale(probe);
    return true;
  }
  // The process id keeps test programs that run at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varntess-locales-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string command = "localedef -i de_DE -f ISO-8859-1 '" +
                              (folder / kLatin1Locale).string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    return false;
  }
  ::setenv("LOCPATH", folder.c_str(), 1);
  return true;
}

// The keys of `bytes` as the terminal input takes them when they arrive in reads of `readBytes`
// (0: all in one), each decision taking bytes that came.
std::vector<std::string> keysOf(const TerminalKeys& keys, const LocaleCharacters& characters,
                                std::string_view bytes, std::size_t readBytes = 0) {
  // Only keys are collected, so a skipped sequence leaves no entry here, whereas describe() on a
  // decoder's result gives "none". The first callback sets the size of the next read and the
  // second checks each decision against the bytes still pending.
  const std::vector<KeyEvent> taken = test_support::keysAsRead(
      keys, characters, bytes, [&] { return readBytes == 0 ? bytes.size() : readBytes; },
      [](const KeyScanResult& result, const std::string& pending) {
        // A request for more takes no bytes, so there is no count to check.
        if (result.scan == KeyScan::NeedMore) {
          return true;
        }
        EXPECT_GT(result.consumedBytes, 0u);
        EXPECT_LE(result.consumedBytes, pending.size());
        // EXPECT records a failure and goes on, so the same conditions are returned to tell
        // keysAsRead whether the decision can be used.
        return result.scan == KeyScan::Decoded && result.consumedBytes > 0 &&
               result.consumedBytes <= pending.size();
      });
  std::vector<std::string> described;
  for (const KeyEvent& key : taken) {
    described.push_back(describe(key));
  }
  return described;
}

// The replies a terminal sends to queries and reports, each followed by a typed x: the reply is
// skipped whole, however the reads cut it, and the x is the one key.
TEST(DecodeTerminalKey, SkipsEveryKindOfReplyWholeAndTakesTheKeyAfterIt) {
  ASSERT_TRUE(latin1LocaleAvailable()) << "localedef could not build " << kLatin1Locale;
  const TerminalKeys noDescription;
  const LocaleCharacters utf8("C.UTF-8");
  const LocaleCharacters latin1(kLatin1Locale);
  const struct {
    const char* what;
    // A reference, so both objects above must outlive the table. The set matters for the 8-bit
    // forms: the control character 9D is a single byte in Latin-1 but C2 9D in UTF-8.
    const LocaleCharacters& characters;
    // A hex escape takes in every hex digit after it, so a literal such as "\x9d" followed by "11"
    // has to be written in two parts.
    std::string bytes;
  } replies[] = {
      {"X10 mouse report", utf8, "\x1b[M !!"},
      {"X10 mouse report far right", utf8, "\x1b[M#\xff\xc3"},
      {"X10 mouse report that looks like a key", utf8, "\x1b[M\x1b[A"},
      {"OSC colour reply ending in BEL", utf8, "\x1b]11;rgb:0000/0000/0000\x07"},
      {"OSC colour reply ending in ST", utf8, "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"OSC title reply in UTF-8", utf8, "\x1b]l\xc3\xa9t\xc3\xa9\x1b\\"},
      {"DCS status string reply", utf8, "\x1bP1$r0m\x1b\\"},
      {"DCS capability reply", utf8, "\x1bP1+r544e=787465726d\x1b\\"},
      {"APC reply", utf8, "\x1b_Gi=1;OK\x1b\\"},
      {"PM string", utf8, "\x1b^private\x1b\\"},
      {"SOS string", utf8, "\x1bXstart of string\x1b\\"},
      {"mode report", utf8, "\x1b[?2004;2$y"},
      {"cursor position report", utf8, "\x1b[12;40R"},
      {"ANSI mode report", utf8, "\x1b[4;2$y"},
      {"long device attributes", utf8, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28;29;42;44c"},
      {"OSC reply, 8-bit form in UTF-8", utf8,
       "\xc2\x9d"
       "11;rgb:0/0/0\xc2\x9c"},
      {"DCS reply, 8-bit form in UTF-8", utf8,
       "\xc2\x90"
       "1$r0m\x1b\\"},
      {"OSC reply, 8-bit form in Latin-1", latin1,
       "\x9d"
       "11;rgb:0/0/0\x07"},
      {"DCS reply, 8-bit form in Latin-1", latin1,
       "\x90"
       "1$r0m\x9c"},
      {"APC reply, 8-bit form in Latin-1", latin1, "\x9fGi=1;OK\x9c"},
      {"device attributes, 8-bit form in Latin-1", latin1, "\x9b?62;22c"},
  };
  for (const auto& reply : replies) {
    // The x checks both ends of the skip: if it stops early, the rest of the reply shows up as
    // extra keys, and if it goes too far, the x is missing.
    const std::string bytes = reply.bytes + "x";
    // After 0, all in one, the sizes run from single bytes to one short of the whole, where the
    // second read holds just the x.
    for (std::size_t readBytes = 0; readBytes < bytes.size(); ++readBytes) {
      EXPECT_EQ(keysOf(noDescription, reply.characters, bytes, readBytes),
                std::vector<std::string>{"char 120"})
          << reply.what << ", reads of " << readBytes;
    }
  }
  ::unsetenv("LOCPATH");
}

// What only looks like the start of a reply stays what it is.
TEST(DecodeTerminalKey, KeepsTheKeysThatBeginAsARepliesDo) {
  ASSERT_TRUE(latin1LocaleAvailable()) << "localedef could not build " << kLatin1Locale;
  // Descriptions made by hand with one key each. ESC [ M otherwise begins a mouse report and ESC P
  // a device control string, so these show that a key named by the description comes first.
  TerminalKeys scoConsole;
  scoConsole.sequences.push_back(KeySequence{"\x1b[M", KeyEvent{Key::F1, {}, 0}});
  TerminalKeys vt52;
  vt52.sequences.push_back(KeySequence{"\x1bP", KeyEvent{Key::F1, {}, 0}});
  const TerminalKeys noDescription;
  const LocaleCharacters utf8("C.UTF-8");
  const LocaleCharacters latin1(kLatin1Locale);
  const struct {
    const char* what;
    const TerminalKeys& keys;
    const LocaleCharacters& characters;
    std::string bytes;
    // Dropped bytes leave no entry, so an empty list means no key at all: 9D alone gives nothing
    // in Latin-1, where it opens a string, but '?' in UTF-8, where it begins no character.
    std::vector<std::string> wanted;
  } cases[] = {
      {"Alt-P alone", noDescription, utf8, "\x1bP", {"Alt+char 80"}},
      {"Alt-] alone", noDescription, utf8, "\x1b]", {"Alt+char 93"}},
      {"Alt-_ alone", noDescription, utf8, "\x1b_", {"Alt+char 95"}},
      {"Alt-^ alone", noDescription, utf8, "\x1b^", {"Alt+char 94"}},
      {"Alt-X alone", noDescription, utf8, "\x1bX", {"Alt+char 88"}},
      {"a string cut by a key's sequence", noDescription, utf8, "\x1b]11;rgb\x1b[A", {"Up"}},
      {"ESC [ M as the description's key", scoConsole, utf8, "\x1b[Mx", {"F1", "char 120"}},
      {"ESC P as the description's key", vt52, utf8, "\x1bPx", {"F1", "char 120"}},
      {"rxvt's Shift-F6 and a y", noDescription, utf8, "\x1b[17$y", {"Shift+F6", "char 121"}},
      {"a lone C1 byte in UTF-8 is no character",
       noDescription,
       utf8,
       "\x9dx",
       {"char 63", "char 120"}},
      {"Up, 8-bit form in Latin-1",
       noDescription,
       latin1,
       "\x9b"
       "A",
       {"Up"}},
      {"a lone 8-bit OSC in Latin-1", noDescription, latin1, "\x9d", {}},
  };
  for (const auto& entry : cases) {
    // Everything arrives in one read with nothing after it, so ESC P by itself has to settle as
    // Alt-P. In the cut string the unfinished reply is dropped at the second ESC, and the sequence
    // that starts there still gives Up.
    EXPECT_EQ(keysOf(entry.keys, entry.characters, entry.bytes), entry.wanted) << entry.what;
  }
  ::unsetenv("LOCPATH");
}

// A terminal that sends a sequence in pieces gives the same keys as one that sends it whole.
TEST(DecodeTerminalKey, GivesTheSameKeysHoweverTheReadsCutTheBytes) {
  const TerminalKeys noDescription;
  const LocaleCharacters utf8("C.UTF-8");
  // This report has about half the digits the limit allows, while the two strings after it run
  // past the limits for a sequence and for a string. The point where those are cut off must not
  // depend on the reads either.
  const std::string longReport = "\x1b[?" + std::string(kLongestSequenceBytes / 2, '1') + "c";
  const std::string endless = "\x1b[" + std::string(kLongestSequenceBytes + 10, '1');
  const std::string endlessString = "\x1b]" + std::string(kLongestStringBytes + 10, '1');
  for (const std::string& bytes : {longReport + "x", endless + "x", endlessString + "x",
                                   "\x1b[1;5P\x1b\x1b[A\xc3\xa9\x1bOP\x1b\x1b\x1b[[Ax"s}) {
    // The single read is the measure. The test does not say which keys come out, only that they
    // are the same for each size of read.
    const std::vector<std::string> whole = keysOf(noDescription, utf8, bytes);
    for (const std::size_t readBytes : {1u, 2u, 3u, 5u, 31u, 33u, 100u}) {
      EXPECT_EQ(keysOf(noDescription, utf8, bytes, readBytes), whole)
          << testing::PrintToString(bytes.substr(0, 40)) << ", reads of " << readBytes;
    }
  }
}

// glibc's UTF-8 still takes the old five- and six-byte forms and code points past U+10FFFF; none
// of them is a character, and each of their bytes types '?' as any other byte that begins none.
TEST(LocaleCharacters, GiveNoCodePointBeyondUnicode) {
  const TerminalKeys noDescription;
  const LocaleCharacters utf8("C.UTF-8");
  const struct {
    std::string bytes;
    // F4 90 80 80 would be 0x110000, one past the last code point, so each of its four bytes gives
    // a '?' (63). After an ESC only the first such byte gets Alt; the other three are keys by
    // themselves.
    std::vector<std::string> wanted;
  } cases[] = {
      {"\xf4\x8f\xbf\xbf", {"char 1114111"}},  // U+10FFFF, the last code point
      {"\xf4\x90\x80\x80", std::vector<std::string>(4, "char 63")},
      {"\xf7\x99\x99\x99", std::vector<std::string>(4, "char 63")},
      {"\xf8\x88\x80\x80\x80", std::vector<std::string>(5, "char 63")},
      {"\xfc\x84\x80\x80\x80\x80", std::vector<std::string>(6, "char 63")},
      {"\xed\xa0\x80", std::vector<std::string>(3, "char 63")},  // a surrogate
      {"\x1b\xf7\x99\x99\x99", {"Alt+char 63", "char 63", "char 63", "char 63"}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(keysOf(noDescription, utf8, entry.bytes), entry.wanted)
        << testing::PrintToString(entry.bytes);
  }
}

TEST(LocaleCharacters, DecodeTheLocalesCharacterSetWithoutChangingTheProcessLocale) {
  ASSERT_TRUE(latin1LocaleAvailable()) << "localedef could not build " << kLatin1Locale;
  // Copied at once, because a later setlocale call may overwrite the text it returned.
  const std::string processLocale = std::setlocale(LC_CTYPE, nullptr);
  const TerminalKeys noDescription;
  const struct {
    const char* locale;
    // The name as glibc gives it: plain ASCII, the set of the C locale, is called ANSI_X3.4-1968.
    std::string_view characterSet;
    std::string bytes;
    std::string_view key;
  } cases[] = {
      {"C.UTF-8", "UTF-8", "\xc3\xa9", "char 233"},
      {"C.UTF-8", "UTF-8", "\xe2\x82\xac", "char 8364"},
      {"C.UTF-8", "UTF-8", "\xff", "char 63"},  // no character of UTF-8 begins so
      {kLatin1Locale, "ISO-8859-1", "\xe9", "char 233"},
      {kLatin1Locale, "ISO-8859-1", "\xe4", "char 228"},
      {kLatin1Locale, "ISO-8859-1", "\xdf", "char 223"},
      {kLatin1Locale, "ISO-8859-1", "\xfc", "char 252"},
      {kLatin1Locale, "ISO-8859-1", "\x1b\xe9", "Alt+char 233"},
      {"C", "ANSI_X3.4-1968", "\xe9", "char 63"},  // the C locale has no such character
  };
  for (const auto& entry : cases) {
    // Each row opens its own locale by name, so UTF-8, Latin-1 and ASCII are all decoded in one
    // process while its own locale stays as it was.
    const LocaleCharacters characters(entry.locale);
    EXPECT_EQ(characters.characterSetName(), entry.characterSet) << entry.locale;
    const KeyScanResult result = decodeTerminalKey(noDescription, characters, entry.bytes, true);
    EXPECT_EQ(result.scan, KeyScan::Decoded) << entry.locale;
    // Each row is one character, with or without an ESC before it, so one call must take it all:
    // three bytes for the euro sign, 8364, and two for Alt with E9 in Latin-1.
    EXPECT_EQ(result.consumedBytes, entry.bytes.size()) << entry.locale;
    EXPECT_EQ(describe(result.key), entry.key)
        << entry.locale << " " << testing::PrintToString(entry.bytes);
  }
  // With a null name setlocale only reports the current locale, so the check itself changes
  // nothing.
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), processLocale);
  ::unsetenv("LOCPATH");
}

// LC_ALL outranks LC_CTYPE and LANG, so it alone decides here, whatever else the environment
// holds. A new object is made after each change, because the environment is consulted when the
// locale is opened.
TEST(LocaleCharacters, EmptyNameTakesTheEnvironmentsLocaleAndAMissingOneTheCLocale) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(LocaleCharacters("").characterSetName(), "UTF-8");
  ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  // The missing locale has UTF-8 in its name, yet ASCII is wanted: the set is that of the locale
  // really in use, not one read off the name.
  EXPECT_EQ(LocaleCharacters("").characterSetName(), "ANSI_X3.4-1968");
  ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace varntess::platform
