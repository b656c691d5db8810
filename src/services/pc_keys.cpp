#include "services/pc_keys.h"

#include <array>
#include <cstdint>

#include "services/pc_keyboard.h"

namespace varntess {

namespace {

constexpr char32_t kTab = 9;
constexpr char32_t kBackspace = 8;
constexpr char32_t kEnter = 13;

// A character that the PC character set does not have (the euro sign, Polish, Czech, Cyrillic or
// CJK letters, ...) still comes from a key that gives a character: it gives the question mark, as
// a character that cannot be shown in the PC's set is commonly given.
constexpr char kNoPcCharacter = '?';

// What Ctrl gives with the character keys that are not letters. `scanCode` set: a zero byte and
// that code; otherwise the control character `text`.
struct CtrlKey {
  char32_t character = 0;
  char text = 0;
  std::uint8_t scanCode = 0;
};

constexpr std::array<CtrlKey, 11> kCtrlKeys = {{
    {U'@', 0, 3},
    {U'2', 0, 3},
    {U'[', 27, 0},
    {U'\\', 28, 0},
    {U']', 29, 0},
    {U'^', 30, 0},
    {U'6', 30, 0},
    {U'_', 31, 0},
    {U'-', 31, 0},
    {kEnter, 10, 0},
    {kBackspace, 127, 0},
}};

constexpr std::uint8_t kShiftTabScanCode = 15;
constexpr std::uint8_t kCtrlTabScanCode = 148;
constexpr std::uint8_t kCtrlAtScanCode = 3;

std::string extendedKey(std::uint8_t scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

char32_t lowerCase(char32_t character) {
  return character >= U'A' && character <= U'Z' ? character - U'A' + U'a' : character;
}

// The PC keyboard gives the Alt code when Alt is held, else the Ctrl code, else the Shift code.
std::string namedKeyText(const KeyEvent& event) {
  for (const pc_keyboard::ScanCodes& codes : pc_keyboard::kScanCodes) {
    if (codes.key != event.key) {
      continue;
    }
    const std::uint8_t code = event.modifiers.alt     ? codes.alt
                              : event.modifiers.ctrl  ? codes.ctrl
                              : event.modifiers.shift ? codes.shift
                                                      : codes.plain;
    return code == 0 ? std::string{} : extendedKey(code);
  }
  return {};
}

std::string altCharacterText(char32_t character) {
  const char32_t wanted = lowerCase(character);
  for (const pc_keyboard::AltScanCode& entry : pc_keyboard::kAltScanCodes) {
    if (entry.character == wanted) {
      return extendedKey(entry.scanCode);
    }
  }
  return {};
}

std::string pcCharacterText(char32_t codePoint) {
  if (codePoint < 128) {
    return std::string(1, static_cast<char>(codePoint));
  }
  for (std::size_t index = 0; index < pc_keyboard::kUpperHalf.size(); ++index) {
    if (pc_keyboard::kUpperHalf[index] == codePoint) {
      return std::string(1, static_cast<char>(128 + index));
    }
  }
  for (const pc_keyboard::LowerRowCharacter& entry : pc_keyboard::kLowerRows) {
    if (entry.codePoint == codePoint) {
      return std::string(1, static_cast<char>(entry.pcCode));
    }
  }
  return std::string(1, kNoPcCharacter);
}

// Ctrl with a letter gives its control code, with the keys of kCtrlKeys what the table says, and
// with any other character key the character as without Ctrl.
std::string ctrlCharacterText(char32_t character) {
  const char32_t lower = lowerCase(character);
  if (lower >= U'a' && lower <= U'z') {
    return std::string(1, static_cast<char>(lower - U'a' + 1));
  }
  if (character == kTab) {
    return extendedKey(kCtrlTabScanCode);
  }
  for (const CtrlKey& entry : kCtrlKeys) {
    if (entry.character == character) {
      return entry.scanCode != 0 ? extendedKey(entry.scanCode) : std::string(1, entry.text);
    }
  }
  return pcCharacterText(character);
}

std::string characterText(const KeyEvent& event) {
  const char32_t character = event.character;
  if (event.modifiers.alt) {
    return altCharacterText(character);
  }
  if (event.modifiers.ctrl) {
    return ctrlCharacterText(character);
  }
  if (event.modifiers.shift && character == kTab) {
    return extendedKey(kShiftTabScanCode);
  }
  if (character == 0) {
    return extendedKey(kCtrlAtScanCode);  // Ctrl-@ as a terminal sends it: the zero byte
  }
  return pcCharacterText(character);
}

}  // namespace

std::string pcKeyText(const KeyEvent& event) {
  return event.key == Key::Character ? characterText(event) : namedKeyText(event);
}

}  // namespace varntess
