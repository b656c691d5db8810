#pragma once

#include <array>
#include <cstdint>

#include "services/key_event.h"

// The PC keyboard's own tables: the scan codes its keys without a character give (alone and with
// Shift, Ctrl or Alt), the scan codes Alt gives with the character keys, and the characters of
// the PC character set that a keyboard can type, by their Unicode code points.
namespace varntess::pc_keyboard {

// Scan codes of a key without a character. Zero: the PC gives no key for that combination.
struct ScanCodes {
  Key key = Key::F1;
  std::uint8_t plain = 0;
  std::uint8_t shift = 0;
  std::uint8_t ctrl = 0;
  std::uint8_t alt = 0;
};

// The grey cursor and editing keys keep their code with Shift; the keypad's centre key gives no
// key with Alt (Alt with the keypad enters a character code).
inline constexpr std::array<ScanCodes, 23> kScanCodes = {{
    {Key::F1, 59, 84, 94, 104},          {Key::F2, 60, 85, 95, 105},
    {Key::F3, 61, 86, 96, 106},          {Key::F4, 62, 87, 97, 107},
    {Key::F5, 63, 88, 98, 108},          {Key::F6, 64, 89, 99, 109},
    {Key::F7, 65, 90, 100, 110},         {Key::F8, 66, 91, 101, 111},
    {Key::F9, 67, 92, 102, 112},         {Key::F10, 68, 93, 103, 113},
    {Key::F11, 133, 135, 137, 139},      {Key::F12, 134, 136, 138, 140},
    {Key::Up, 72, 72, 141, 152},         {Key::Down, 80, 80, 145, 160},
    {Key::Left, 75, 75, 115, 155},       {Key::Right, 77, 77, 116, 157},
    {Key::Home, 71, 71, 119, 151},       {Key::End, 79, 79, 117, 159},
    {Key::PageUp, 73, 73, 132, 153},     {Key::PageDown, 81, 81, 118, 161},
    {Key::Insert, 82, 82, 146, 162},     {Key::Delete, 83, 83, 147, 163},
    {Key::KeypadCentre, 76, 76, 143, 0},
}};

// The scan code Alt gives with a character key; both characters of a key give the same code.
struct AltScanCode {
  char32_t character = 0;
  std::uint8_t scanCode = 0;
};

inline constexpr std::array<AltScanCode, 72> kAltScanCodes = {{
    {U'a', 30},  {U'b', 48},  {U'c', 46},  {U'd', 32},  {U'e', 18},  {U'f', 33},  {U'g', 34},
    {U'h', 35},  {U'i', 23},  {U'j', 36},  {U'k', 37},  {U'l', 38},  {U'm', 50},  {U'n', 49},
    {U'o', 24},  {U'p', 25},  {U'q', 16},  {U'r', 19},  {U's', 31},  {U't', 20},  {U'u', 22},
    {U'v', 47},  {U'w', 17},  {U'x', 45},  {U'y', 21},  {U'z', 44},  {U'1', 120}, {U'!', 120},
    {U'2', 121}, {U'@', 121}, {U'3', 122}, {U'#', 122}, {U'4', 123}, {U'$', 123}, {U'5', 124},
    {U'%', 124}, {U'6', 125}, {U'^', 125}, {U'7', 126}, {U'&', 126}, {U'8', 127}, {U'*', 127},
    {U'9', 128}, {U'(', 128}, {U'0', 129}, {U')', 129}, {U'-', 130}, {U'_', 130}, {U'=', 131},
    {U'+', 131}, {U'[', 26},  {U'{', 26},  {U']', 27},  {U'}', 27},  {U';', 39},  {U':', 39},
    {U'\'', 40}, {U'"', 40},  {U'`', 41},  {U'~', 41},  {U'\\', 43}, {U'|', 43},  {U',', 51},
    {U'<', 51},  {U'.', 52},  {U'>', 52},  {U'/', 53},  {U'?', 53},  {8, 14},     {13, 28},
    {9, 165},    {27, 1},
}};

// Unicode code points of the upper half of the PC character set, codes 128 to 175: the accented
// letters and signs a keyboard types.
inline constexpr std::array<char32_t, 48> kUpperHalf = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0,   0xE5,   0xE7,  0xEA, 0xEB, 0xE8, 0xEF,
    0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6,   0xC6,   0xF4,  0xF6, 0xF2, 0xFB, 0xF9,
    0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5,   0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA,
    0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC,   0xBD,  0xBC, 0xA1, 0xAB, 0xBB};

// Letters and signs of the lower rows of the PC character set (codes 224 to 255) that a keyboard
// can type, by their Unicode code points.
struct LowerRowCharacter {
  char32_t codePoint = 0;
  std::uint8_t pcCode = 0;
};

inline constexpr std::array<LowerRowCharacter, 31> kLowerRows = {{
    {0xDF, 0xE1},  {0x3B2, 0xE1},  {0xB5, 0xE6},   {0x3BC, 0xE6},  {0xB1, 0xF1},   {0xB0, 0xF8},
    {0xB2, 0xFD},  {0x3B1, 0xE0},  {0x393, 0xE2},  {0x3C0, 0xE3},  {0x3A3, 0xE4},  {0x3C3, 0xE5},
    {0x3C4, 0xE7}, {0x3A6, 0xE8},  {0x398, 0xE9},  {0x3A9, 0xEA},  {0x3B4, 0xEB},  {0x221E, 0xEC},
    {0x3C6, 0xED}, {0x3B5, 0xEE},  {0x2229, 0xEF}, {0x2261, 0xF0}, {0x2265, 0xF2}, {0x2264, 0xF3},
    {0xF7, 0xF6},  {0x2248, 0xF7}, {0x2219, 0xF9}, {0xB7, 0xFA},   {0x221A, 0xFB}, {0x207F, 0xFC},
    {0xA0, 0xFF},
}};

}  // namespace varntess::pc_keyboard
