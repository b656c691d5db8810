#pragma once

#include <locale.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/key_event.h"

// Why the decoder is written here rather than taken from a library: a terminal's replies must
// give no key at all, since any key ends the run's key wait. A comparison made on this code's
// behalf (not re-measured here) on the same 18 byte cases found that ncurses' keypad mode
// (get_wch, ESCDELAY 25) turned each of 6 terminal replies into 6 to 25 keys, Alt-x into 2 keys
// and an unknown CSI sequence into 5; libtermkey 0.22 gave an OSC string ended by BEL as 23 keys
// and an APC and a PM string as 9 each, and reads no character set but UTF-8; this decoder gave
// no key for 7 of 8 replies. A cursor position report, which it then read as a modified F3, it
// skips since.
//
// The keys of a terminal, taken from the bytes it sends: the key sequences its terminfo
// description lists, the modifier forms of the xterm family (which descriptions list only under
// extended names, if at all), Esc before a key for Alt, and characters in the character set of
// the locale. The decoding itself is pure: the tables in, one key event out per call.
namespace varntess::platform {

// How long the rest of an escape sequence may take to arrive before what came is taken as it
// stands (a lone ESC then is the Esc key). A terminal sends a whole sequence in one write.
inline constexpr int kSequenceWaitMs = 25;

// The longest control sequence (ESC '[', its parameters and its final byte) and the longest
// string (a reply from ESC ']', ESC 'P' and the like to its terminator) that are waited for. What
// runs on past that is dropped as broken, that many bytes of it, whatever else has come: the same
// bytes give the same keys however the reads cut them.
inline constexpr std::size_t kLongestSequenceBytes = 256;
inline constexpr std::size_t kLongestStringBytes = 1024;

// One sequence of a description and the key it stands for.
struct KeySequence {
  std::string bytes;
  KeyEvent event;
};

// A number of the "CSI number ~" form that a description gives a meaning of its own.
struct TildeNumber {
  int number = 0;
  KeyEvent event;
};

struct TerminalKeys {
  std::vector<KeySequence> sequences;     // tried first, before the xterm family's forms
  std::vector<TildeNumber> tildeNumbers;  // also with the modifier forms of "CSI number ~"
};

// A capability's string by its terminfo name ("kf1", "kUP5"); empty when the description has
// none.
using CapabilityLookup = std::function<std::string(const char* name)>;

// The key tables of a description, from its strings.
TerminalKeys terminalKeysFrom(const CapabilityLookup& capability);

// The key tables of the terminfo description of `terminalName` (nullptr: the one $TERM names);
// empty tables when there is none, which leaves the xterm family's forms.
TerminalKeys terminalKeysOfDescription(const char* terminalName);

// The characters of a locale's character set (UTF-8, ISO-8859-1, the C locale's ASCII, ...),
// decoded without touching the locale of the rest of the process.
class LocaleCharacters {
 public:
  enum class Scan {
    Character,   // a whole character: `length` bytes giving `codePoint`
    Incomplete,  // the start of a character whose further bytes have not come
    Invalid,     // a byte that begins no character of the set
  };
  struct Result {
    Scan scan = Scan::Invalid;
    std::size_t length = 0;
    char32_t codePoint = 0;
  };

  // The locale `name` names; "" the one the environment chooses (LC_ALL, LC_CTYPE, LANG). The C
  // locale where that one is not installed.
  explicit LocaleCharacters(const char* name = "");
  ~LocaleCharacters();
  LocaleCharacters(const LocaleCharacters&) = delete;
  LocaleCharacters& operator=(const LocaleCharacters&) = delete;

  std::string characterSetName() const;
  // The character at the front of `bytes`, which is not empty: a code point of Unicode, never a
  // surrogate.
  Result decode(std::string_view bytes) const;
  // The bytes of the one-character string terminator (U+009C) in this set; empty where it has
  // none, as ASCII has not.
  std::string_view stringTerminator() const;

 private:
  locale_t locale_ = nullptr;
  std::string stringTerminator_;
};

enum class KeyScan {
  Decoded,   // bytes were taken from the front: a key, or a sequence that is no key
  NeedMore,  // the bytes so far are the start of a key
};

struct KeyScanResult {
  KeyScan scan = KeyScan::Decoded;
  std::size_t consumedBytes = 0;
  std::optional<KeyEvent> key;  // none: a sequence that is no key, skipped
};

// Decodes what is at the front of `bytes`, which is not empty. With `moreMayFollow`, bytes that
// could still grow into a longer key give NeedMore; without it (the wait for the rest is over)
// they are decided as they stand, so a lone ESC is the Esc key.
KeyScanResult decodeTerminalKey(const TerminalKeys& keys, const LocaleCharacters& characters,
                                std::string_view bytes, bool moreMayFollow);

}  // namespace varntess::platform
