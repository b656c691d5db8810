#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/terminal_keys.h"

// The terminal input's way with the bytes a terminal sends, for the key decoder's tests and its
// fuzz target: each read decoded as far as it goes, and what is still waited for decided as it
// stands once nothing more comes.
namespace varntess::test_support {

// The keys of `bytes` arriving in reads of `readLength()` bytes each. Every decision is shown to
// `check` with the bytes it was made on, before it is applied; a check that returns false stops
// the reading there.
template <typename ReadLength, typename Check>
std::vector<KeyEvent> keysAsRead(const platform::TerminalKeys& keys,
                                 const platform::LocaleCharacters& characters,
                                 std::string_view bytes, ReadLength readLength, Check check) {
  std::vector<KeyEvent> taken;
  std::string pending;
  std::size_t arrived = 0;
  for (;;) {
    if (arrived < bytes.size()) {
      const std::size_t count = readLength();
      pending.append(bytes.substr(arrived, count));
      arrived = std::min(bytes.size(), arrived + count);
    }
    const bool moreMayFollow = arrived < bytes.size();
    while (!pending.empty()) {
      platform::KeyScanResult result = decodeTerminalKey(keys, characters, pending, true);
      if (result.scan == platform::KeyScan::NeedMore) {
        if (!check(result, pending)) {
          return taken;
        }
        if (moreMayFollow) {
          break;
        }
        result = decodeTerminalKey(keys, characters, pending, false);
      }
      if (!check(result, pending)) {
        return taken;
      }
      if (result.key) {
        taken.push_back(*result.key);
      }
      pending.erase(0, result.consumedBytes);
    }
    if (!moreMayFollow) {
      return taken;
    }
  }
}

}  // namespace varntess::test_support
