// Fuzz target of the terminal's key decoder: any bytes, read by several terminals' descriptions
// in several locales, as the terminal input takes them. Beside "no crash" it checks that each
// decision takes bytes (and a decision after the wait for more always does), that the keys are
// the same however the reads cut the bytes, that every key event gives a Unicode character or
// none, and that once the bytes are decided a typed letter is that letter.
//
// The input: one byte chooses the description, one the locale, one where the reads are cut; the
// rest is what the terminal sends.
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_rules.h"
#include "platform/linux/terminal_keys.h"
#include "support/terminal_reads.h"

namespace varntess::fuzz {
namespace {

using platform::decodeTerminalKey;
using platform::KeyScan;
using platform::KeyScanResult;
using platform::LocaleCharacters;
using platform::TerminalKeys;

// Descriptions whose strings differ in kind: the xterm family, the VT220 family, rxvt's own
// modifier forms, the VT52's ESC and a letter, and none at all.
constexpr const char* kTerminals[] = {"xterm-256color", "linux", "rxvt-unicode", "rxvt", "screen",
                                      "st-256color",    "putty", "vt220",        "vt52"};
// UTF-8, a single-byte set whose upper half is all characters (its 0x80-0x9F the one-character
// controls), ASCII alone, and a multibyte set whose later bytes can be ASCII digits.
struct LocaleSource {
  const char* name;
  const char* source;   // localedef's -i, for a locale not installed
  const char* charset;  // localedef's -f
};
constexpr LocaleSource kLocales[] = {{"C.UTF-8", nullptr, nullptr},
                                     {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1"},
                                     {"C", nullptr, nullptr},
                                     {"zh_CN.GB18030", "zh_CN", "GB18030"}};

struct Setup {
  std::vector<TerminalKeys> descriptions;
  std::vector<std::unique_ptr<LocaleCharacters>> locales;
};
Setup* gSetup = nullptr;

bool installed(const char* name) {
  const locale_t probe = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  if (probe == static_cast<locale_t>(nullptr)) {
    return false;
  }
  ::freelocale(probe);
  return true;
}

// The locales that are not installed are built with localedef into a folder of the fuzzer's own,
// which LOCPATH then names.
void buildMissingLocales() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("varntess-fuzz-locales-" + std::to_string(getuid()));
  bool built = false;
  for (const LocaleSource& locale : kLocales) {
    if (locale.source == nullptr || installed(locale.name)) {
      continue;
    }
    std::filesystem::create_directories(folder);
    const std::string command = std::string("localedef -i ") + locale.source + " -f " +
                                locale.charset + " '" + (folder / locale.name).string() +
                                "' >/dev/null 2>&1";
    std::system(command.c_str());
    built = true;
  }
  if (built) {
    ::setenv("LOCPATH", folder.c_str(), 1);
  }
}

// The keys as the terminal input takes them, reads of `readLength()` bytes each; every decision
// checked as it is made.
template <typename ReadLength>
std::vector<KeyEvent> keysOf(const TerminalKeys& keys, const LocaleCharacters& characters,
                             std::string_view bytes, ReadLength readLength) {
  return test_support::keysAsRead(
      keys, characters, bytes, readLength,
      [](const KeyScanResult& result, const std::string& pending) {
        if (result.scan == KeyScan::NeedMore) {
          require(result.consumedBytes == 0 && !result.key, "asking for more takes nothing");
          return true;
        }
        require(result.consumedBytes > 0, "a decision takes bytes");
        require(result.consumedBytes <= pending.size(), "a decision takes only bytes that came");
        if (result.key) {
          requireValidKey(*result.key);
        }
        return true;
      });
}

// The keys of `bytes` and then of a letter typed once the terminal has been quiet for one wait
// for more, as the terminal input takes them: the bytes are decoded as far as they go, the first
// wait passes with nothing new and what is waited for is decided as it stands; the letter comes
// during the next wait, or after everything is decided.
std::vector<KeyEvent> keysWithLetterAfterTheWait(const TerminalKeys& keys,
                                                 const LocaleCharacters& characters,
                                                 std::string_view bytes, char letter) {
  std::vector<KeyEvent> taken;
  std::string pending(bytes);
  bool waited = false;
  bool letterCame = false;
  for (;;) {
    if (pending.empty()) {
      if (letterCame) {
        return taken;
      }
      pending += letter;
      letterCame = true;
    }
    KeyScanResult result = decodeTerminalKey(keys, characters, pending, true);
    while (result.scan == KeyScan::NeedMore) {
      if (waited && !letterCame) {
        pending += letter;
        letterCame = true;
        result = decodeTerminalKey(keys, characters, pending, true);
      } else {
        waited = true;
        result = decodeTerminalKey(keys, characters, pending, false);
      }
    }
    if (result.key) {
      taken.push_back(*result.key);
    }
    pending.erase(0, result.consumedBytes);
  }
}

bool sameKeys(const std::vector<KeyEvent>& first, const std::vector<KeyEvent>& second) {
  if (first.size() != second.size()) {
    return false;
  }
  for (std::size_t index = 0; index < first.size(); ++index) {
    if (!sameKey(first[index], second[index])) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace varntess::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace varntess::fuzz;
  // glibc's newlocale keeps the list of folders that it builds from LOCPATH: not a leak of the
  // decoder's, and made here only.
  __lsan_disable();
  buildMissingLocales();
  gSetup = new Setup;
  for (const char* terminal : kTerminals) {
    gSetup->descriptions.push_back(varntess::platform::terminalKeysOfDescription(terminal));
    require(!gSetup->descriptions.back().sequences.empty(),
            "every description is installed (ncurses-term)");
  }
  gSetup->descriptions.emplace_back();  // none: the xterm family's forms alone
  for (const LocaleSource& locale : kLocales) {
    require(installed(locale.name), "every locale is installed or built (the locales package)");
    gSetup->locales.push_back(std::make_unique<LocaleCharacters>(locale.name));
  }
  __lsan_enable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varntess;
  using namespace varntess::fuzz;
  if (size < 3) {
    return 0;
  }
  const TerminalKeys& keys = gSetup->descriptions[data[0] % gSetup->descriptions.size()];
  const LocaleCharacters& characters = *gSetup->locales[data[1] % gSetup->locales.size()];
  const unsigned cutSeed = data[2];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);

  const std::vector<KeyEvent> whole = keysOf(keys, characters, bytes, [&] { return bytes.size(); });
  const std::vector<KeyEvent> byteByByte = keysOf(keys, characters, bytes, [] { return 1u; });
  require(sameKeys(whole, byteByByte), "the same keys when each byte comes in a read of its own");
  Choices cuts(cutSeed);
  const unsigned longestRead = 1 + cutSeed % 64;
  const std::vector<KeyEvent> cut =
      keysOf(keys, characters, bytes, [&] { return 1 + cuts.next(longestRead); });
  require(sameKeys(whole, cut), "the same keys however the reads are cut");

  // Bytes that give no key (replies, broken sequences) leave the key wait waiting: a letter typed
  // once the terminal has been quiet for one wait is that letter.
  if (whole.empty()) {
    const std::vector<KeyEvent> after = keysWithLetterAfterTheWait(keys, characters, bytes, 'x');
    require(after.size() == 1 && sameKey(after[0], KeyEvent{Key::Character, {}, U'x'}),
            "a letter after bytes that give no key is the letter");
  }
  return 0;
}
