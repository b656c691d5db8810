#include "platform/linux/terminal_keys.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "services/assert.h"

namespace varntess::platform {

// wchar_t holds Unicode code points in every locale of the C library.
static_assert(__STDC_ISO_10646__ > 0, "wide characters must be Unicode code points");

namespace {

constexpr char kEscape = 27;
constexpr char32_t kBackspace = 8;
constexpr char32_t kTab = 9;
constexpr char32_t kEnter = 13;
constexpr char32_t kEsc = 27;
constexpr char32_t kDelete = 127;
// What a byte that the locale has no character for types.
constexpr char32_t kNoCharacter = U'?';
// The last code point of Unicode, and its surrogates, which stand for no character.
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// The one-character form of the string terminator ESC '\'.
constexpr char32_t kStringTerminator = 0x9C;
// An X10 mouse report: ESC '[' 'M', then the button, column and row, a byte each.
constexpr std::size_t kMouseReportBytes = 6;

constexpr KeyModifiers kNoModifiers{};
constexpr KeyModifiers kShift{true, false, false};

KeyEvent namedKey(Key key, KeyModifiers modifiers = kNoModifiers) {
  return KeyEvent{key, modifiers, 0};
}

KeyEvent characterKey(char32_t character, KeyModifiers modifiers = kNoModifiers) {
  return KeyEvent{Key::Character, modifiers, character};
}

Key functionKey(int number) {
  return static_cast<Key>(static_cast<int>(Key::F1) + number - 1);
}

// ---- The xterm family's forms ----

// The xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (and Meta 8, taken as Alt).
KeyModifiers modifiersFromParameter(int parameter) {
  KeyModifiers modifiers;
  if (parameter > 1) {
    const int bits = parameter - 1;
    modifiers.shift = (bits & 1) != 0;
    modifiers.alt = (bits & 2) != 0 || (bits & 8) != 0;
    modifiers.ctrl = (bits & 4) != 0;
  }
  return modifiers;
}

KeyModifiers combined(KeyModifiers first, KeyModifiers second) {
  return KeyModifiers{first.shift || second.shift, first.ctrl || second.ctrl,
                      first.alt || second.alt};
}

// Final letters shared by the CSI and SS3 forms of the cursor keys and F1 to F4.
struct FinalLetter {
  char letter = 0;
  Key key = Key::F1;
};
constexpr std::array<FinalLetter, 11> kFinalLetters = {{
    {'A', Key::Up},
    {'B', Key::Down},
    {'C', Key::Right},
    {'D', Key::Left},
    {'H', Key::Home},
    {'F', Key::End},
    {'E', Key::KeypadCentre},
    {'P', Key::F1},
    {'Q', Key::F2},
    {'R', Key::F3},
    {'S', Key::F4},
}};

std::optional<Key> keyOfFinalLetter(char letter) {
  for (const FinalLetter& entry : kFinalLetters) {
    if (entry.letter == letter) {
      return entry.key;
    }
  }
  return std::nullopt;
}

// The numbers of "CSI number ~" that the VT220 family shares (1, 4 and 7, 8 are the Find and
// Select keys of the VT220 and the Home and End of rxvt).
constexpr std::array<TildeNumber, 20> kTildeNumbers = {{
    {1, {Key::Home, {}, 0}}, {2, {Key::Insert, {}, 0}}, {3, {Key::Delete, {}, 0}},
    {4, {Key::End, {}, 0}},  {5, {Key::PageUp, {}, 0}}, {6, {Key::PageDown, {}, 0}},
    {7, {Key::Home, {}, 0}}, {8, {Key::End, {}, 0}},    {11, {Key::F1, {}, 0}},
    {12, {Key::F2, {}, 0}},  {13, {Key::F3, {}, 0}},    {14, {Key::F4, {}, 0}},
    {15, {Key::F5, {}, 0}},  {17, {Key::F6, {}, 0}},    {18, {Key::F7, {}, 0}},
    {19, {Key::F8, {}, 0}},  {20, {Key::F9, {}, 0}},    {21, {Key::F10, {}, 0}},
    {23, {Key::F11, {}, 0}}, {24, {Key::F12, {}, 0}},
}};

std::optional<KeyEvent> keyOfTildeNumber(const TerminalKeys& keys, int number) {
  for (const TildeNumber& entry : keys.tildeNumbers) {
    if (entry.number == number) {
      return entry.event;
    }
  }
  for (const TildeNumber& entry : kTildeNumbers) {
    if (entry.number == number) {
      return entry.event;
    }
  }
  return std::nullopt;
}

// Numeric parameters of a CSI sequence, "" giving none; nullopt when they are not plain numbers
// separated by ';' (private markers and sub-parameters belong to reports, not keys).
std::optional<std::vector<int>> numericParameters(std::string_view text) {
  std::vector<int> parameters;
  int value = 0;
  bool anyDigit = false;
  for (const char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (value < 10000) {
        value = value * 10 + (ch - '0');
      }
      anyDigit = true;
    } else if (ch == ';') {
      parameters.push_back(anyDigit ? value : 1);
      value = 0;
      anyDigit = false;
    } else {
      return std::nullopt;
    }
  }
  if (!text.empty()) {
    parameters.push_back(anyDigit ? value : 1);
  }
  return parameters;
}

bool isParameterByte(char ch) {
  return ch >= 0x30 && ch <= 0x3F;
}

bool isIntermediateByte(char ch) {
  return ch >= 0x20 && ch <= 0x2F;
}

bool isFinalByte(char ch) {
  return ch >= 0x40 && ch <= 0x7E;
}

// ESC '[' parameters final, as a whole sequence.
std::optional<KeyEvent> csiKey(const TerminalKeys& keys, std::string_view sequence) {
  if (sequence.size() == 4 && sequence[2] == '[') {
    // The Linux console's F1 to F5: ESC '[' '[' 'A' to 'E'.
    const char letter = sequence[3];
    if (letter >= 'A' && letter <= 'E') {
      return namedKey(functionKey(1 + (letter - 'A')));
    }
    return std::nullopt;
  }
  const char finalByte = sequence.back();
  const std::string_view parameterText = sequence.substr(2, sequence.size() - 3);
  const std::optional<std::vector<int>> parameters = numericParameters(parameterText);
  if (!parameters) {
    return std::nullopt;  // intermediate bytes, private markers: no key
  }
  const auto parameter = [&](std::size_t index, int fallback) {
    return index < parameters->size() ? (*parameters)[index] : fallback;
  };
  const KeyModifiers modifiers = modifiersFromParameter(parameter(1, 1));
  // A key named by its final letter carries a modifier only after a first parameter of 1 (xterm's
  // Ctrl-F3 is "CSI 1 ; 5 R"). Two parameters that begin otherwise, or more than two, are a
  // report: the cursor position's "CSI row ; column R" above all.
  const bool letterKeyForm =
      parameters->size() < 2 || (parameters->size() == 2 && (*parameters)[0] == 1);
  if (!letterKeyForm && (finalByte == 'Z' || keyOfFinalLetter(finalByte))) {
    return std::nullopt;
  }
  if (finalByte == 'Z') {
    return characterKey(kTab, kShift);
  }
  if (const std::optional<Key> key = keyOfFinalLetter(finalByte)) {
    return namedKey(*key, modifiers);
  }
  // "CSI number ~" with an xterm modifier parameter, or the rxvt forms ending in '$' (Shift),
  // '^' (Ctrl) and '@' (Ctrl and Shift).
  if (finalByte == '~' || finalByte == '$' || finalByte == '^' || finalByte == '@') {
    std::optional<KeyEvent> key = keyOfTildeNumber(keys, parameter(0, 0));
    if (!key) {
      return std::nullopt;
    }
    const KeyModifiers ofFinal{finalByte == '$' || finalByte == '@',
                               finalByte == '^' || finalByte == '@', false};
    key->modifiers = combined(key->modifiers, combined(modifiers, ofFinal));
    return key;
  }
  return std::nullopt;
}

// ESC 'O' final: application-mode cursor keys, F1 to F4 and the keypad; old terminals put a
// modifier digit between 'O' and the final letter.
std::optional<KeyEvent> ss3Key(std::string_view sequence) {
  const char finalByte = sequence.back();
  const int modifierParameter = sequence.size() == 4 ? sequence[2] - '0' : 1;
  if (const std::optional<Key> key = keyOfFinalLetter(finalByte)) {
    return namedKey(*key, modifiersFromParameter(modifierParameter));
  }
  if (finalByte == 'M') {
    return characterKey(kEnter);  // keypad Enter
  }
  if (finalByte == 'X') {
    return characterKey(U'=');
  }
  if (finalByte >= 'j' && finalByte <= 'y') {
    constexpr std::string_view kKeypad = "*+,-./0123456789";
    return characterKey(
        static_cast<unsigned char>(kKeypad[static_cast<std::size_t>(finalByte - 'j')]));
  }
  return std::nullopt;
}

// The key of a whole sequence that begins with ESC, as the xterm family sends it.
std::optional<KeyEvent> familyKey(const TerminalKeys& keys, const LocaleCharacters& characters,
                                  std::string_view sequence) {
  if (sequence.size() < 2) {
    return characterKey(kEsc);
  }
  if (sequence[1] == '[' && sequence.size() > 2) {
    return csiKey(keys, sequence);
  }
  if (sequence[1] == 'O' && sequence.size() > 2) {
    return ss3Key(sequence);
  }
  // Alt with a character key: ESC and the key's character.
  const auto second = static_cast<unsigned char>(sequence[1]);
  if (second == kDelete) {
    return characterKey(kBackspace, KeyModifiers{false, false, true});
  }
  char32_t character = second;
  if (second >= 0x80) {
    const LocaleCharacters::Result decoded = characters.decode(sequence.substr(1));
    character =
        decoded.scan == LocaleCharacters::Scan::Character ? decoded.codePoint : kNoCharacter;
  }
  return characterKey(character, KeyModifiers{false, false, true});
}

std::optional<KeyEvent> keyOfSequence(const TerminalKeys& keys, const LocaleCharacters& characters,
                                      std::string_view sequence) {
  for (const KeySequence& entry : keys.sequences) {
    if (entry.bytes == sequence) {
      return entry.event;
    }
  }
  return familyKey(keys, characters, sequence);
}

// ---- The extent of a sequence ----

enum class Extent {
  Whole,       // `length` bytes make one sequence
  Report,      // `length` bytes make one reply or report, which is no key
  Unfinished,  // the bytes so far begin one
  Broken,      // cut off by a byte that cannot belong to it: the first `length` bytes are dropped
};

struct SequenceExtent {
  Extent extent = Extent::Whole;
  std::size_t length = 0;
};

bool listsSequence(const TerminalKeys& keys, std::string_view sequence) {
  return std::any_of(keys.sequences.begin(), keys.sequences.end(),
                     [&](const KeySequence& entry) { return entry.bytes == sequence; });
}

bool isDigitText(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// ESC '[' and what follows: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F and a final
// byte 0x40-0x7E within the longest sequence waited for (rxvt ends the Shift forms of its keys
// with '$' after the number alone; anywhere else '$' is an intermediate byte, as in a mode
// report); the Linux console's ESC '[' '[' letter; an X10 mouse report, unless the description
// makes ESC '[' 'M' a key.
SequenceExtent controlSequenceExtent(const TerminalKeys& keys, std::string_view bytes) {
  if (bytes.size() > 2 && bytes[2] == '[') {
    return bytes.size() < 4 ? SequenceExtent{Extent::Unfinished, 0}
                            : SequenceExtent{Extent::Whole, 4};
  }
  if (bytes.size() > 2 && bytes[2] == 'M' && !listsSequence(keys, bytes.substr(0, 3))) {
    return bytes.size() < kMouseReportBytes ? SequenceExtent{Extent::Unfinished, 0}
                                            : SequenceExtent{Extent::Report, kMouseReportBytes};
  }
  // Only the bytes within the longest sequence are looked at, so that what lies beyond it, and
  // where the reads ended, decides nothing.
  const std::size_t limit = std::min(bytes.size(), kLongestSequenceBytes);
  std::size_t index = 2;
  while (index < limit && isParameterByte(bytes[index])) {
    ++index;
  }
  if (index < limit && bytes[index] == '$' && isDigitText(bytes.substr(2, index - 2))) {
    return {Extent::Whole, index + 1};
  }
  while (index < limit && isIntermediateByte(bytes[index])) {
    ++index;
  }
  if (index == limit) {
    return bytes.size() < kLongestSequenceBytes
               ? SequenceExtent{Extent::Unfinished, 0}
               : SequenceExtent{Extent::Broken, kLongestSequenceBytes};
  }
  return isFinalByte(bytes[index]) ? SequenceExtent{Extent::Whole, index + 1}
                                   : SequenceExtent{Extent::Broken, index};
}

// The strings that replies come in: DCS (ESC 'P'), SOS (ESC 'X'), OSC (ESC ']'), PM (ESC '^')
// and APC (ESC '_').
bool beginsString(char second) {
  return second == 'P' || second == 'X' || second == ']' || second == '^' || second == '_';
}

// A string runs to its terminator: ESC '\', or the terminator's one-character form where the
// locale has one; an OSC also ends at BEL, as the colour and title replies of xterm do. An ESC
// that begins anything else cuts the string off there, as it does in the terminal itself.
SequenceExtent stringExtent(const LocaleCharacters& characters, std::string_view bytes) {
  const bool endsAtBell = bytes[1] == ']';
  const std::string_view terminator = characters.stringTerminator();
  const std::size_t limit = std::min(bytes.size(), kLongestStringBytes);
  for (std::size_t index = 2; index < limit; ++index) {
    const char ch = bytes[index];
    if (ch == '\a' && endsAtBell) {
      return {Extent::Report, index + 1};
    }
    if (ch == kEscape) {
      if (index + 1 == bytes.size()) {
        return {Extent::Unfinished, 0};
      }
      return bytes[index + 1] == '\\' ? SequenceExtent{Extent::Report, index + 2}
                                      : SequenceExtent{Extent::Broken, index};
    }
    if (!terminator.empty() && ch == terminator[0]) {
      const std::string_view here = bytes.substr(index, terminator.size());
      if (here == terminator) {
        return {Extent::Report, index + terminator.size()};
      }
      if (here.size() < terminator.size()) {
        return {Extent::Unfinished, 0};  // perhaps the terminator, cut
      }
    }
  }
  return bytes.size() < kLongestStringBytes ? SequenceExtent{Extent::Unfinished, 0}
                                            : SequenceExtent{Extent::Broken, kLongestStringBytes};
}

// How far the sequence at the front of `bytes` (ESC and at least one more byte) reaches: a
// control sequence, a string, SS3 (with an optional modifier digit), or ESC and one character.
SequenceExtent extentOf(const TerminalKeys& keys, const LocaleCharacters& characters,
                        std::string_view bytes) {
  const char second = bytes[1];
  if (second == '[') {
    return controlSequenceExtent(keys, bytes);
  }
  if (beginsString(second) && !listsSequence(keys, bytes.substr(0, 2))) {
    // Alone, the two bytes are Alt with that key (decided once the wait for more is over); the
    // VT52's description makes ESC 'P' its F1.
    return stringExtent(characters, bytes);
  }
  if (second == 'O') {
    std::size_t index = 2;
    if (index < bytes.size() && bytes[index] >= '1' && bytes[index] <= '9') {
      ++index;
    }
    return index < bytes.size() ? SequenceExtent{Extent::Whole, index + 1}
                                : SequenceExtent{Extent::Unfinished, 0};
  }
  if (static_cast<unsigned char>(second) < 0x80) {
    return {Extent::Whole, 2};
  }
  const LocaleCharacters::Result character = characters.decode(bytes.substr(1));
  switch (character.scan) {
    case LocaleCharacters::Scan::Character:
      return {Extent::Whole, 1 + character.length};
    case LocaleCharacters::Scan::Incomplete:
      return {Extent::Unfinished, 0};
    case LocaleCharacters::Scan::Invalid:
      break;
  }
  return {Extent::Whole, 2};
}

KeyScanResult decoded(std::size_t consumedBytes, std::optional<KeyEvent> key) {
  return KeyScanResult{KeyScan::Decoded, consumedBytes, key};
}

KeyScanResult needMore() {
  return KeyScanResult{KeyScan::NeedMore, 0, std::nullopt};
}

KeyScanResult decodeSequence(const TerminalKeys& keys, const LocaleCharacters& characters,
                             std::string_view bytes, bool moreMayFollow) {
  if (bytes.size() == 1) {
    return moreMayFollow ? needMore() : decoded(1, characterKey(kEsc));
  }
  const SequenceExtent extent = extentOf(keys, characters, bytes);
  switch (extent.extent) {
    case Extent::Whole:
      return decoded(extent.length,
                     keyOfSequence(keys, characters, bytes.substr(0, extent.length)));
    case Extent::Report:
    case Extent::Broken:
      return decoded(extent.length, std::nullopt);
    case Extent::Unfinished:
      break;
  }
  if (moreMayFollow) {
    return needMore();
  }
  if (bytes.size() == 2) {
    // Nothing came after ESC '[', ESC 'O' or the start of a string: Alt with that key.
    return decoded(
        2, characterKey(static_cast<unsigned char>(bytes[1]), KeyModifiers{false, false, true}));
  }
  return decoded(bytes.size(), std::nullopt);
}

KeyScanResult decodeEscape(const TerminalKeys& keys, const LocaleCharacters& characters,
                           std::string_view bytes, bool moreMayFollow) {
  if (bytes.size() >= 2 && bytes[1] == kEscape) {
    // ESC ESC '[' ... is a sequence with Alt held; otherwise the first ESC is the Esc key.
    if (bytes.size() == 2) {
      return moreMayFollow ? needMore() : decoded(1, characterKey(kEsc));
    }
    if (bytes[2] != '[' && bytes[2] != 'O') {
      return decoded(1, characterKey(kEsc));
    }
    KeyScanResult inner = decodeSequence(keys, characters, bytes.substr(1), moreMayFollow);
    if (inner.scan == KeyScan::Decoded) {
      inner.consumedBytes += 1;
      if (inner.key) {
        inner.key->modifiers.alt = true;
      }
    }
    return inner;
  }
  return decodeSequence(keys, characters, bytes, moreMayFollow);
}

// The ESC forms of the one-character controls that begin a sequence: CSI, SS3 and the strings.
char sevenBitFormOf(char32_t control) {
  switch (control) {
    case 0x9B:
      return '[';
    case 0x8F:
      return 'O';
    case 0x90:
      return 'P';
    case 0x98:
      return 'X';
    case 0x9D:
      return ']';
    case 0x9E:
      return '^';
    case 0x9F:
      return '_';
    default:
      return 0;
  }
}

// A control of the locale's own character set (the byte 0x9D of Latin-1, the character U+009D of
// UTF-8; never a byte that is no character, as a lone 0x9D is in UTF-8) that begins a sequence:
// the same as its ESC form.
KeyScanResult decodeOneCharacterControl(const TerminalKeys& keys,
                                        const LocaleCharacters& characters, std::string_view bytes,
                                        std::size_t controlLength, char sevenBitForm,
                                        bool moreMayFollow) {
  if (bytes.size() == controlLength) {
    return moreMayFollow ? needMore() : decoded(controlLength, std::nullopt);
  }
  std::string sequence{kEscape, sevenBitForm};
  sequence.append(bytes.substr(controlLength));
  KeyScanResult result = decodeSequence(keys, characters, sequence, moreMayFollow);
  if (result.scan == KeyScan::Decoded) {
    // The ESC form takes its two bytes and more, for the control's bytes.
    result.consumedBytes = result.consumedBytes - 2 + controlLength;
  }
  return result;
}

KeyScanResult decodeCharacter(const TerminalKeys& keys, const LocaleCharacters& characters,
                              std::string_view bytes, bool moreMayFollow) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kDelete) {
    return decoded(1, characterKey(kBackspace));  // Backspace as most terminals send it
  }
  if (first < 0x80) {
    return decoded(1, characterKey(first));
  }
  const LocaleCharacters::Result character = characters.decode(bytes);
  switch (character.scan) {
    case LocaleCharacters::Scan::Character:
      if (const char sevenBitForm = sevenBitFormOf(character.codePoint)) {
        return decodeOneCharacterControl(keys, characters, bytes, character.length, sevenBitForm,
                                         moreMayFollow);
      }
      return decoded(character.length, characterKey(character.codePoint));
    case LocaleCharacters::Scan::Incomplete:
      if (moreMayFollow) {
        return needMore();
      }
      return decoded(bytes.size(), characterKey(kNoCharacter));
    case LocaleCharacters::Scan::Invalid:
      break;
  }
  return decoded(1, characterKey(kNoCharacter));
}

// ---- The description's strings ----

struct NamedCapability {
  const char* name = nullptr;
  KeyEvent event;
};

constexpr KeyModifiers kAlt{false, false, true};
constexpr KeyModifiers kShiftAlt{true, false, true};
constexpr KeyModifiers kCtrl{false, true, false};
constexpr KeyModifiers kCtrlShift{true, true, false};
constexpr KeyModifiers kCtrlAlt{false, true, true};

// The cursor, editing, page and keypad keys (the keypad's corners are its Home, PgUp, End and
// PgDn), back-tab, and the shifted keys that have names of their own.
constexpr std::array<NamedCapability, 28> kNamedCapabilities = {{
    {"kcuu1", {Key::Up, {}, 0}},
    {"kcud1", {Key::Down, {}, 0}},
    {"kcub1", {Key::Left, {}, 0}},
    {"kcuf1", {Key::Right, {}, 0}},
    {"khome", {Key::Home, {}, 0}},
    {"kend", {Key::End, {}, 0}},
    {"kpp", {Key::PageUp, {}, 0}},
    {"knp", {Key::PageDown, {}, 0}},
    {"kich1", {Key::Insert, {}, 0}},
    {"kdch1", {Key::Delete, {}, 0}},
    {"kfnd", {Key::Home, {}, 0}},
    {"kslt", {Key::End, {}, 0}},
    {"ka1", {Key::Home, {}, 0}},
    {"ka3", {Key::PageUp, {}, 0}},
    {"kb2", {Key::KeypadCentre, {}, 0}},
    {"kbeg", {Key::KeypadCentre, {}, 0}},
    {"kc1", {Key::End, {}, 0}},
    {"kc3", {Key::PageDown, {}, 0}},
    {"kent", {Key::Character, {}, kEnter}},
    {"kcbt", {Key::Character, kShift, kTab}},
    {"kLFT", {Key::Left, kShift, 0}},
    {"kRIT", {Key::Right, kShift, 0}},
    {"kHOM", {Key::Home, kShift, 0}},
    {"kEND", {Key::End, kShift, 0}},
    {"kIC", {Key::Insert, kShift, 0}},
    {"kDC", {Key::Delete, kShift, 0}},
    {"kPRV", {Key::PageUp, kShift, 0}},
    {"kNXT", {Key::PageDown, kShift, 0}},
}};

// The extended names of the modified cursor and editing keys: the key's name, then the xterm
// modifier parameter (kUP5 is Ctrl-Up); without a digit, Shift.
struct ExtendedKey {
  const char* name = nullptr;
  Key key = Key::Up;
};
constexpr std::array<ExtendedKey, 10> kExtendedKeys = {{
    {"kUP", Key::Up},
    {"kDN", Key::Down},
    {"kLFT", Key::Left},
    {"kRIT", Key::Right},
    {"kHOM", Key::Home},
    {"kEND", Key::End},
    {"kIC", Key::Insert},
    {"kDC", Key::Delete},
    {"kPRV", Key::PageUp},
    {"kNXT", Key::PageDown},
}};
struct ExtendedSuffix {
  const char* suffix = nullptr;
  KeyModifiers modifiers;
};
constexpr std::array<ExtendedSuffix, 6> kExtendedSuffixes = {{
    {"", kShift},
    {"3", kAlt},
    {"4", kShiftAlt},
    {"5", kCtrl},
    {"6", kCtrlShift},
    {"7", kCtrlAlt},
}};

void addSequence(TerminalKeys& keys, const std::string& bytes, const KeyEvent& event) {
  // Only what ESC begins is a sequence; the description's first string for a sequence counts.
  if (bytes.size() < 2 || bytes[0] != kEscape) {
    return;
  }
  for (const KeySequence& entry : keys.sequences) {
    if (entry.bytes == bytes) {
      return;
    }
  }
  keys.sequences.push_back(KeySequence{bytes, event});
}

// The number of a plain "CSI number ~" string.
std::optional<int> plainTildeNumber(const std::string& bytes) {
  if (bytes.size() < 4 || bytes.compare(0, 2, "\x1b[") != 0 || bytes.back() != '~') {
    return std::nullopt;
  }
  int number = 0;
  for (std::size_t index = 2; index + 1 < bytes.size(); ++index) {
    if (bytes[index] < '0' || bytes[index] > '9') {
      return std::nullopt;
    }
    number = number * 10 + (bytes[index] - '0');
  }
  return number;
}

}  // namespace

TerminalKeys terminalKeysFrom(const CapabilityLookup& capability) {
  TerminalKeys keys;
  for (int number = 1; number <= 12; ++number) {
    addSequence(keys, capability(("kf" + std::to_string(number)).c_str()),
                namedKey(functionKey(number)));
  }
  for (const NamedCapability& named : kNamedCapabilities) {
    addSequence(keys, capability(named.name), named.event);
  }
  for (const ExtendedKey& extended : kExtendedKeys) {
    for (const ExtendedSuffix& suffix : kExtendedSuffixes) {
      addSequence(keys, capability((std::string(extended.name) + suffix.suffix).c_str()),
                  namedKey(extended.key, suffix.modifiers));
    }
  }
  // Function keys past F12. Where the string itself says which key and modifiers it is (the
  // xterm family's descriptions: kf13 is ESC [ 1 ; 2 P, Shift-F1; rxvt's kf23 is ESC [ 11 ^,
  // Ctrl-F1), the string decides, as for any sequence. A description whose strings carry no
  // modifier (the Linux console, rxvt, PuTTY, the VT220: kf13 is ESC [ 25 ~) counts its keys
  // F11 to F20 as the keys a keyboard of ten function keys sends for Shift-F1 to Shift-F10: its
  // F13 to F20 are Shift-F3 to Shift-F10 (its F11 and F12 stay the keys F11 and F12, which such
  // terminals send alike for Shift-F1 and Shift-F2). The numbers of those strings then carry
  // the rxvt and xterm modifier forms as well (ESC [ 25 ^ is Ctrl-Shift-F3). Past F20 such a
  // string names no key of the PC keyboard.
  const TerminalKeys noKeys;
  const LocaleCharacters asciiOnly("C");
  for (int number = 13; number <= 20; ++number) {
    const std::string bytes = capability(("kf" + std::to_string(number)).c_str());
    if (bytes.size() < 2 || bytes[0] != kEscape) {
      continue;
    }
    const SequenceExtent extent = extentOf(noKeys, asciiOnly, bytes);
    if (extent.extent == Extent::Whole && extent.length == bytes.size() &&
        familyKey(noKeys, asciiOnly, bytes)) {
      continue;
    }
    const KeyEvent shifted = namedKey(functionKey(number - 10), kShift);
    addSequence(keys, bytes, shifted);
    if (const std::optional<int> tildeNumber = plainTildeNumber(bytes)) {
      keys.tildeNumbers.push_back(TildeNumber{*tildeNumber, shifted});
    }
  }
  return keys;
}

TerminalKeys terminalKeysOfDescription(const char* terminalName) {
  int setupResult = 0;
  TERMINAL* const previous = cur_term;
  if (::setupterm(terminalName, STDOUT_FILENO, &setupResult) != OK) {
    ::set_curterm(previous);
    return {};
  }
  TERMINAL* const described = cur_term;
  const TerminalKeys keys = terminalKeysFrom([](const char* name) {
    const char* text = ::tigetstr(name);
    if (text == nullptr || text == reinterpret_cast<char*>(-1)) {
      return std::string();
    }
    return std::string(text);
  });
  ::set_curterm(previous);
  ::del_curterm(described);
  return keys;
}

LocaleCharacters::LocaleCharacters(const char* name)
    : locale_(::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
  if (locale_ == static_cast<locale_t>(nullptr)) {
    locale_ = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }
  // The string terminator's one-character form, where the set has it as a character that reads
  // back as itself.
  std::array<char, MB_LEN_MAX> encoded{};
  const locale_t previous = ::uselocale(locale_);
  mbstate_t state{};
  const std::size_t length =
      ::wcrtomb(encoded.data(), static_cast<wchar_t>(kStringTerminator), &state);
  ::uselocale(previous);
  if (length != static_cast<std::size_t>(-1) && length > 0) {
    const std::string candidate(encoded.data(), length);
    const Result readBack = decode(candidate);
    if (readBack.scan == Scan::Character && readBack.length == length &&
        readBack.codePoint == kStringTerminator) {
      stringTerminator_ = candidate;
    }
  }
}

LocaleCharacters::~LocaleCharacters() {
  if (locale_ != static_cast<locale_t>(nullptr)) {
    ::freelocale(locale_);
  }
}

std::string LocaleCharacters::characterSetName() const {
  return ::nl_langinfo_l(CODESET, locale_);
}

std::string_view LocaleCharacters::stringTerminator() const {
  return stringTerminator_;
}

LocaleCharacters::Result LocaleCharacters::decode(std::string_view bytes) const {
  VARNTESS_ASSERT(!bytes.empty(), "a character is decoded from at least one byte");
  // The locale is the calling thread's only for this one conversion.
  const locale_t previous = ::uselocale(locale_);
  mbstate_t state{};
  wchar_t character = 0;
  const std::size_t length = ::mbrtowc(&character, bytes.data(), bytes.size(), &state);
  ::uselocale(previous);
  if (length == static_cast<std::size_t>(-2)) {
    return {Scan::Incomplete, 0, 0};
  }
  if (length == static_cast<std::size_t>(-1) || length == 0) {
    return {Scan::Invalid, 0, 0};
  }
  // The C library's UTF-8 still reads the old forms of up to six bytes, with code points far
  // past Unicode's last: such bytes begin no character, as any other malformed ones.
  const auto codePoint = static_cast<char32_t>(character);
  if (codePoint > kLastCodePoint || (codePoint >= kFirstSurrogate && codePoint <= kLastSurrogate)) {
    return {Scan::Invalid, 0, 0};
  }
  return {Scan::Character, length, codePoint};
}

KeyScanResult decodeTerminalKey(const TerminalKeys& keys, const LocaleCharacters& characters,
                                std::string_view bytes, bool moreMayFollow) {
  VARNTESS_ASSERT(!bytes.empty(), "a key is decoded from at least one byte");
  if (bytes[0] == kEscape) {
    return decodeEscape(keys, characters, bytes, moreMayFollow);
  }
  return decodeCharacter(keys, characters, bytes, moreMayFollow);
}

}  // namespace varntess::platform
