// The PC key texts that the core's key translation gives for bytes a terminal sent: one argument
// per key press, its bytes in hex; one line out per argument, the hex of each key text it decoded,
// separated by spaces. The page's keyboard check feeds it the bytes the page makes of key events.

#include <cstdio>
#include <string>
#include <string_view>

#include "services/key_translation.h"

namespace {

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string bytes = fromHex(argv[i]);
    const char* separator = "";
    while (!bytes.empty()) {
      const varntess::KeyScanResult result = varntess::translateKey(bytes, false);
      std::printf("%s", separator);
      for (const char c : result.key) {
        std::printf("%02x", static_cast<unsigned char>(c));
      }
      separator = " ";
      bytes.erase(0, result.consumedBytes == 0 ? bytes.size() : result.consumedBytes);
    }
    std::printf("\n");
  }
}
