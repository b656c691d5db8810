#include "services/key_translation.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varntess {
namespace {

constexpr char kEscape = 27;
constexpr std::size_t kLongestSequence = 32;  // longer unfinished sequences are dropped

// The keys that terminals report as escape sequences.
enum class NamedKey {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del
};

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// PC scan codes of a key alone and with Shift, Ctrl or Alt. The PC gives the Alt code when Alt is
// held, else the Ctrl code, else the Shift code; the grey cursor keys keep their code with Shift.
struct ScanCodes {
  std::uint8_t plain = 0;
  std::uint8_t shift = 0;
  std::uint8_t ctrl = 0;
  std::uint8_t alt = 0;
};

constexpr std::array<ScanCodes, 22> kScanCodes = {{
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
    {71, 71, 119, 151},    // Home
    {72, 72, 141, 152},    // Up
    {73, 73, 132, 153},    // PgUp
    {75, 75, 115, 155},    // Left
    {77, 77, 116, 157},    // Right
    {79, 79, 117, 159},    // End
    {80, 80, 145, 160},    // Down
    {81, 81, 118, 161},    // PgDn
    {82, 82, 146, 162},    // Ins
    {83, 83, 147, 163},    // Del
}};

std::string extendedKey(std::uint8_t scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

std::string namedKeyText(NamedKey key, Modifiers modifiers) {
  const ScanCodes& codes = kScanCodes[static_cast<std::size_t>(key)];
  if (modifiers.alt) {
    return extendedKey(codes.alt);
  }
  if (modifiers.ctrl) {
    return extendedKey(codes.ctrl);
  }
  if (modifiers.shift) {
    return extendedKey(codes.shift);
  }
  return extendedKey(codes.plain);
}

// The xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (and Meta 8, taken as Alt).
Modifiers modifiersFromParameter(int parameter) {
  Modifiers modifiers;
  if (parameter > 1) {
    const int bits = parameter - 1;
    modifiers.shift = (bits & 1) != 0;
    modifiers.alt = (bits & 2) != 0 || (bits & 8) != 0;
    modifiers.ctrl = (bits & 4) != 0;
  }
  return modifiers;
}

// Final letters shared by the CSI and SS3 forms of the cursor keys and F1 to F4.
std::optional<NamedKey> keyOfFinalLetter(char finalByte) {
  switch (finalByte) {
    case 'A':
      return NamedKey::Up;
    case 'B':
      return NamedKey::Down;
    case 'C':
      return NamedKey::Right;
    case 'D':
      return NamedKey::Left;
    case 'H':
      return NamedKey::Home;
    case 'F':
      return NamedKey::End;
    case 'P':
      return NamedKey::F1;
    case 'Q':
      return NamedKey::F2;
    case 'R':
      return NamedKey::F3;
    case 'S':
      return NamedKey::F4;
    default:
      return std::nullopt;
  }
}

// The number of a "CSI number ~" key (VT220 editing keys and function keys).
std::optional<NamedKey> keyOfTildeNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return NamedKey::Home;
    case 2:
      return NamedKey::Ins;
    case 3:
      return NamedKey::Del;
    case 4:
    case 8:
      return NamedKey::End;
    case 5:
      return NamedKey::PgUp;
    case 6:
      return NamedKey::PgDn;
    case 11:
      return NamedKey::F1;
    case 12:
      return NamedKey::F2;
    case 13:
      return NamedKey::F3;
    case 14:
      return NamedKey::F4;
    case 15:
      return NamedKey::F5;
    case 17:
      return NamedKey::F6;
    case 18:
      return NamedKey::F7;
    case 19:
      return NamedKey::F8;
    case 20:
      return NamedKey::F9;
    case 21:
      return NamedKey::F10;
    case 23:
      return NamedKey::F11;
    case 24:
      return NamedKey::F12;
    default:
      return std::nullopt;
  }
}

// PC scan code of Alt with a character key; the shifted character of a key gives the same code.
std::optional<std::uint8_t> altScanCode(unsigned char ch) {
  // Scan codes of the letters a to z.
  constexpr std::array<std::uint8_t, 26> kLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                     36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                     31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'a' && ch <= 'z') {
    return kLetters[ch - 'a'];
  }
  if (ch >= 'A' && ch <= 'Z') {
    return kLetters[ch - 'A'];
  }
  if (ch >= '1' && ch <= '9') {
    return static_cast<std::uint8_t>(120 + (ch - '1'));
  }
  switch (ch) {
    case '0':
    case ')':
      return 129;
    case '!':
      return 120;
    case '@':
      return 121;
    case '#':
      return 122;
    case '$':
      return 123;
    case '%':
      return 124;
    case '^':
      return 125;
    case '&':
      return 126;
    case '*':
      return 127;
    case '(':
      return 128;
    case '-':
    case '_':
      return 130;
    case '=':
    case '+':
      return 131;
    case '[':
    case '{':
      return 26;
    case ']':
    case '}':
      return 27;
    case ';':
    case ':':
      return 39;
    case '\'':
    case '"':
      return 40;
    case '`':
    case '~':
      return 41;
    case '\\':
    case '|':
      return 43;
    case ',':
    case '<':
      return 51;
    case '.':
    case '>':
      return 52;
    case '/':
    case '?':
      return 53;
    case 8:
    case 127:
      return 14;  // Alt-Backspace
    case 13:
      return 28;  // Alt-Enter
    case 9:
      return 165;  // Alt-Tab
    default:
      return std::nullopt;
  }
}

KeyScanResult decoded(std::size_t consumedBytes, std::string key) {
  return KeyScanResult{KeyScan::Decoded, consumedBytes, std::move(key)};
}

KeyScanResult needMore() {
  return KeyScanResult{KeyScan::NeedMore, 0, {}};
}

// Numeric parameters of a CSI sequence, "" giving none; nullopt when they are not plain numbers
// separated by ';' (private markers and sub-parameters belong to reports, not keys).
std::optional<std::vector<int>> numericParameters(std::string_view text) {
  std::vector<int> parameters;
  int value = 0;
  bool anyDigit = false;
  for (char ch : text) {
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

std::string csiKeyText(std::string_view parameterText, char finalByte, bool alt) {
  const std::optional<std::vector<int>> parameters = numericParameters(parameterText);
  if (!parameters) {
    return {};
  }
  const auto parameter = [&](std::size_t index, int fallback) {
    return index < parameters->size() ? (*parameters)[index] : fallback;
  };
  if (finalByte == 'Z') {
    return extendedKey(15);  // Shift-Tab
  }
  if (const std::optional<NamedKey> key = keyOfFinalLetter(finalByte)) {
    Modifiers modifiers = modifiersFromParameter(parameter(1, 1));
    modifiers.alt = modifiers.alt || alt;
    return namedKeyText(*key, modifiers);
  }
  // "CSI number ~" with an xterm modifier parameter, or the rxvt forms ending in '$' (Shift),
  // '^' (Ctrl) and '@' (Ctrl and Shift).
  if (finalByte == '~' || finalByte == '$' || finalByte == '^' || finalByte == '@') {
    const std::optional<NamedKey> key = keyOfTildeNumber(parameter(0, 0));
    if (!key) {
      return {};
    }
    Modifiers modifiers = modifiersFromParameter(parameter(1, 1));
    modifiers.shift = modifiers.shift || finalByte == '$' || finalByte == '@';
    modifiers.ctrl = modifiers.ctrl || finalByte == '^' || finalByte == '@';
    modifiers.alt = modifiers.alt || alt;
    return namedKeyText(*key, modifiers);
  }
  return {};
}

// ESC '[' ...: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a final byte 0x40-0x7E.
// The Linux console sends F1 to F5 as ESC '[' '[' 'A' to 'E'.
KeyScanResult decodeCsi(std::string_view bytes, bool moreMayFollow, bool alt) {
  std::size_t index = 2;
  if (bytes.size() > index && bytes[index] == '[') {
    if (bytes.size() < 4) {
      return moreMayFollow ? needMore() : decoded(bytes.size(), {});
    }
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') {
      Modifiers modifiers;
      modifiers.alt = alt;
      return decoded(
          4, namedKeyText(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (letter - 'A')),
                          modifiers));
    }
    return decoded(4, {});
  }
  const std::size_t parametersStart = index;
  while (index < bytes.size() && bytes[index] >= 0x30 && bytes[index] <= 0x3F) {
    ++index;
  }
  const std::string_view parameterText = bytes.substr(parametersStart, index - parametersStart);
  // rxvt ends Shift-modified editing and function keys with '$', an intermediate byte elsewhere.
  if (index < bytes.size() && bytes[index] == '$') {
    return decoded(index + 1, csiKeyText(parameterText, '$', alt));
  }
  while (index < bytes.size() && bytes[index] >= 0x20 && bytes[index] <= 0x2F) {
    ++index;
  }
  if (index >= bytes.size()) {
    if (moreMayFollow && bytes.size() < kLongestSequence) {
      return needMore();
    }
    return decoded(bytes.size(), {});
  }
  const char finalByte = bytes[index];
  if (finalByte < 0x40 || finalByte > 0x7E) {
    return decoded(index, {});  // broken off by a byte that cannot belong to it
  }
  const bool hasIntermediates = index > parametersStart + parameterText.size();
  return decoded(index + 1,
                 hasIntermediates ? std::string{} : csiKeyText(parameterText, finalByte, alt));
}

// ESC 'O' final: application-mode cursor keys, F1 to F4 and the keypad; old terminals put a
// modifier digit between 'O' and the final letter.
KeyScanResult decodeSs3(std::string_view bytes, bool moreMayFollow, bool alt) {
  std::size_t index = 2;
  int modifierParameter = 1;
  if (index < bytes.size() && bytes[index] >= '1' && bytes[index] <= '9') {
    modifierParameter = bytes[index] - '0';
    ++index;
  }
  if (index >= bytes.size()) {
    if (moreMayFollow) {
      return needMore();
    }
    if (bytes.size() == 2 && !alt) {
      return decoded(2, extendedKey(24));  // nothing came after it: Alt-O
    }
    return decoded(bytes.size(), {});
  }
  const char finalByte = bytes[index];
  const std::size_t length = index + 1;
  Modifiers modifiers = modifiersFromParameter(modifierParameter);
  modifiers.alt = modifiers.alt || alt;
  if (const std::optional<NamedKey> key = keyOfFinalLetter(finalByte)) {
    return decoded(length, namedKeyText(*key, modifiers));
  }
  if (finalByte == 'M') {
    return decoded(length, "\r");  // keypad Enter
  }
  if (finalByte == 'X') {
    return decoded(length, "=");
  }
  if (finalByte >= 'j' && finalByte <= 'y') {
    constexpr std::string_view kKeypad = "*+,-./0123456789";
    return decoded(length, std::string(1, kKeypad[static_cast<std::size_t>(finalByte - 'j')]));
  }
  return decoded(length, {});
}

KeyScanResult decodeEscape(std::string_view bytes, bool moreMayFollow) {
  if (bytes.size() == 1) {
    return moreMayFollow ? needMore() : decoded(1, "\x1b");
  }
  const char second = bytes[1];
  if (second == '[') {
    if (bytes.size() == 2 && !moreMayFollow) {
      return decoded(2, extendedKey(26));  // nothing came after it: Alt-[
    }
    return decodeCsi(bytes, moreMayFollow, false);
  }
  if (second == 'O') {
    return decodeSs3(bytes, moreMayFollow, false);
  }
  if (second == kEscape) {
    // ESC ESC '[' ... is a sequence with Alt held; otherwise the first ESC is the Esc key.
    if (bytes.size() == 2) {
      return moreMayFollow ? needMore() : decoded(1, "\x1b");
    }
    if (bytes[2] == '[' || bytes[2] == 'O') {
      KeyScanResult inner = bytes[2] == '[' ? decodeCsi(bytes.substr(1), moreMayFollow, true)
                                            : decodeSs3(bytes.substr(1), moreMayFollow, true);
      if (inner.scan == KeyScan::Decoded) {
        inner.consumedBytes += 1;
      }
      return inner;
    }
    return decoded(1, "\x1b");
  }
  if (const std::optional<std::uint8_t> scanCode =
          altScanCode(static_cast<unsigned char>(second))) {
    return decoded(2, extendedKey(*scanCode));
  }
  return decoded(2, {});
}

// Unicode code points of the upper half of the PC character set, codes 128 to 175, the accented
// letters and signs a keyboard types; a key that gives one of these gives its PC code.
constexpr std::array<char32_t, 48> kPcUpperHalf = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0,   0xE5,   0xE7,  0xEA, 0xEB, 0xE8, 0xEF,
    0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6,   0xC6,   0xF4,  0xF6, 0xF2, 0xFB, 0xF9,
    0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5,   0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA,
    0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC,   0xBD,  0xBC, 0xA1, 0xAB, 0xBB};

// Letters and signs of the lower rows of the PC character set (codes 224 to 255) that a keyboard
// can type, by their Unicode code points.
struct PcCharacter {
  char32_t codePoint = 0;
  unsigned char pcCode = 0;
};
constexpr std::array<PcCharacter, 31> kPcLowerRows = {{
    {0xDF, 0xE1},  {0x3B2, 0xE1},  {0xB5, 0xE6},   {0x3BC, 0xE6},  {0xB1, 0xF1},   {0xB0, 0xF8},
    {0xB2, 0xFD},  {0x3B1, 0xE0},  {0x393, 0xE2},  {0x3C0, 0xE3},  {0x3A3, 0xE4},  {0x3C3, 0xE5},
    {0x3C4, 0xE7}, {0x3A6, 0xE8},  {0x398, 0xE9},  {0x3A9, 0xEA},  {0x3B4, 0xEB},  {0x221E, 0xEC},
    {0x3C6, 0xED}, {0x3B5, 0xEE},  {0x2229, 0xEF}, {0x2261, 0xF0}, {0x2265, 0xF2}, {0x2264, 0xF3},
    {0xF7, 0xF6},  {0x2248, 0xF7}, {0x2219, 0xF9}, {0xB7, 0xFA},   {0x221A, 0xFB}, {0x207F, 0xFC},
    {0xA0, 0xFF},
}};

// A character that the PC character set does not have (the euro sign, Polish, Czech, Cyrillic
// or CJK letters, ...) still comes from a key that gives a character: it gives the question mark,
// as a character that cannot be shown in the PC's set is commonly given.
constexpr char kNoPcCharacter = '?';

std::string pcCharacterOf(char32_t codePoint) {
  for (std::size_t index = 0; index < kPcUpperHalf.size(); ++index) {
    if (kPcUpperHalf[index] == codePoint) {
      return std::string(1, static_cast<char>(128 + index));
    }
  }
  for (const PcCharacter& character : kPcLowerRows) {
    if (character.codePoint == codePoint) {
      return std::string(1, static_cast<char>(character.pcCode));
    }
  }
  return std::string(1, kNoPcCharacter);
}

// A UTF-8 encoded character: one key, given as its PC character where it has one and as '?'
// otherwise. Bytes that are not UTF-8 (a stray continuation byte, a cut sequence) are no key.
KeyScanResult decodeUtf8(std::string_view bytes, bool moreMayFollow) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return decoded(1, {});
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= bytes.size()) {
      return moreMayFollow ? needMore() : decoded(bytes.size(), {});
    }
    const auto continuation = static_cast<unsigned char>(bytes[index]);
    if ((continuation & 0xC0) != 0x80) {
      return decoded(index, {});
    }
    codePoint = (codePoint << 6) | (continuation & 0x3F);
  }
  return decoded(length, pcCharacterOf(codePoint));
}

}  // namespace

KeyScanResult translateKey(std::string_view bytes, bool moreMayFollow) {
  if (bytes.empty()) {
    return decoded(0, {});
  }
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEscape) {
    return decodeEscape(bytes, moreMayFollow);
  }
  if (first == 127) {
    return decoded(1, "\b");  // Backspace as most terminals send it
  }
  if (first == 0) {
    return decoded(1, extendedKey(3));  // Ctrl-@ (Ctrl-2)
  }
  if (first >= 128) {
    return decodeUtf8(bytes, moreMayFollow);
  }
  return decoded(1, std::string(1, static_cast<char>(first)));
}

}  // namespace varntess
