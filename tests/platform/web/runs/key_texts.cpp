// The PC key texts that the core gives for key events as the page hands them over: one argument
// per key press, the event's number (key + 256 * modifiers + 2048 * character, in decimal); one
// line out per argument, the hex of its key text (empty for a key the core drops). The page's
// keyboard check feeds it the numbers the page makes of keyboard events.

#include <cstdio>
#include <cstdlib>

#include "services/pc_keys.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const unsigned long long packed = std::strtoull(argv[i], nullptr, 10);
    const auto modifierBits = static_cast<unsigned>((packed / 256) % 8);
    varntess::KeyEvent event;
    event.key = static_cast<varntess::Key>(packed % 256);
    event.modifiers = varntess::KeyModifiers{(modifierBits & 1) != 0, (modifierBits & 2) != 0,
                                             (modifierBits & 4) != 0};
    event.character = static_cast<char32_t>(packed / 2048);
    for (const char c : varntess::pcKeyText(event)) {
      std::printf("%02x", static_cast<unsigned char>(c));
    }
    std::printf("\n");
  }
}
