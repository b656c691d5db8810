#pragma once

#include <cstdio>
#include <cstdlib>

#include "services/key_event.h"

// What every fuzz target checks beside "no crash": a rule broken is reported with what broke it
// and ends the run as a crash does, so that libFuzzer keeps the input that broke it.
namespace varntess::fuzz {

inline void require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "rule broken: %s\n", rule);
    std::abort();
  }
}

inline bool sameKey(const KeyEvent& first, const KeyEvent& second) {
  return first.key == second.key && first.character == second.character &&
         first.modifiers.shift == second.modifiers.shift &&
         first.modifiers.ctrl == second.modifiers.ctrl &&
         first.modifiers.alt == second.modifiers.alt;
}

// A key event is one of the keys it names, and a character key gives a Unicode character (no
// surrogate, nothing past U+10FFFF); the other keys give none.
inline void requireValidKey(const KeyEvent& event) {
  require(event.key <= Key::KeypadCentre, "a key event names a key of the PC keyboard");
  if (event.key == Key::Character) {
    require(event.character <= 0x10FFFF, "a character is within Unicode");
    require(event.character < 0xD800 || event.character > 0xDFFF, "a character is no surrogate");
  } else {
    require(event.character == 0, "a key without a character gives none");
  }
}

// A small generator of the fuzz input's own choices (where the reads are cut), so that the same
// input is always the same run.
class Choices {
 public:
  explicit Choices(unsigned seed) : state_(seed * 2654435761u + 1u) {}
  unsigned next(unsigned bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_ % bound;
  }

 private:
  unsigned state_;
};

}  // namespace varntess::fuzz
