// A small program for the terminal checks: it takes the console, shows a few lines, then shows
// every key it polls as the decimal values of its bytes, until the key "q". The key "a" makes it
// abort (a crash signal); "e" writes to standard error, which must not reach the screen.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace {

using varntess::Screen;

// Puts one line of text on the next row of the screen, scrolling the print rows when full.
void showLine(Screen& screen, std::string_view text) {
  if (screen.row > varntess::kPrintRows) {
    for (int row = 1; row < varntess::kPrintRows; ++row) {
      screen.cells[static_cast<std::size_t>(row - 1)] = screen.cells[static_cast<std::size_t>(row)];
    }
    screen.cells[varntess::kPrintRows - 1].fill(' ');
    screen.row = varntess::kPrintRows;
  }
  auto& cells = screen.cells[static_cast<std::size_t>(screen.row - 1)];
  for (std::size_t col = 0; col < text.size() && col < cells.size(); ++col) {
    cells[col] = text[col];
  }
  ++screen.row;
  screen.column = 1;
  screen.stream.append(text);
  screen.stream.append("\r\n");
}

std::string keyLine(const std::string& key) {
  std::string line = "key";
  for (char byte : key) {
    line += ' ';
    line += std::to_string(static_cast<unsigned char>(byte));
  }
  return line;
}

void writeToErrorOutput(std::string_view text) {
  const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(written);
}

}  // namespace

int main() {
  namespace platform = varntess::platform;
  Screen screen;
  const platform::ConsoleKind kind = platform::startConsole();
  writeToErrorOutput("PROBE-STDERR-NOISE\n");
  showLine(screen, "console probe");
  showLine(screen, std::string("input terminal ") + (kind.inputIsTerminal ? "yes" : "no") +
                       ", output terminal " + (kind.outputIsTerminal ? "yes" : "no"));
  showLine(screen, "ready");
  platform::showConsole(screen);

  for (;;) {
    std::string key;
    if (kind.inputIsTerminal) {
      key = platform::pollConsoleKey();
      if (key.empty()) {
        platform::waitBetweenPolls();
        continue;
      }
    } else {
      const std::optional<char> byte = platform::readRedirectedByte();
      if (!byte) {
        showLine(screen, "input ended");
        break;
      }
      key = std::string(1, *byte);
    }
    showLine(screen, keyLine(key));
    platform::showConsole(screen);
    if (key == "q") {
      break;
    }
    if (key == "a") {
      std::abort();
    }
    if (key == "e") {
      writeToErrorOutput("PROBE-STDERR-NOISE\n");
    }
  }
  showLine(screen, "probe done");
  platform::showConsole(screen);
  platform::stopConsole(screen);
  return 0;
}
