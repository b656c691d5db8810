// Byte-stream console only; the terminal display and keyboard replace this file.
#include "platform/console.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace varntess::platform {

namespace {
bool gStarted = false;
}

ConsoleKind startConsole() {
  gStarted = true;
  return ConsoleKind{::isatty(0) == 1, false};
}

void showConsole(Screen& screen) {
  if (!gStarted) {
    return;
  }
  std::size_t done = 0;
  while (done < screen.stream.size()) {
    const ssize_t n = ::write(1, screen.stream.data() + done, screen.stream.size() - done);
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  screen.stream.clear();
}

void stopConsole(const Screen&) { gStarted = false; }

std::string pollConsoleKey() { return std::string(); }

void discardConsoleKeys() {}

std::optional<char> readRedirectedByte() {
  char byte = 0;
  if (::read(0, &byte, 1) == 1) {
    return byte;
  }
  return std::nullopt;
}

void waitBetweenPolls() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace varntess::platform
