// A small program for the terminal checks: it takes the console, shows a few lines, then shows
// every key it polls as the decimal values of the bytes of its PC key text ("key" alone for a
// key the PC keyboard has none for), until the key "q". The key "a" makes it
// abort (a crash signal); "e" writes to standard error, which must not reach the screen.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/linux_machine.h"
#include "services/pc_keys.h"
#include "services/screen.h"

namespace {

using varntess::Screen;

// Puts one line of text on the next row of the screen, scrolling the print rows when full.
void showLine(Screen& screen, std::string_view text) {
  varntess::consoleText(screen, text);
  varntess::consoleLineEnd(screen);
}

// Hands the machine what has been put on the screen since the last show.
void show(varntess::Machine& machine, Screen& screen) {
  machine.showScreen(screen, screen.stream);
  screen.stream.clear();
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
  varntess::platform::LinuxMachine machine;
  Screen screen;
  const varntess::ConsoleKind kind = machine.startConsole();
  writeToErrorOutput("PROBE-STDERR-NOISE\n");
  showLine(screen, "console probe");
  showLine(screen, std::string("input terminal ") + (kind.inputIsTerminal ? "yes" : "no") +
                       ", output terminal " + (kind.outputIsTerminal ? "yes" : "no"));
  showLine(screen, "ready");
  show(machine, screen);

  for (;;) {
    std::string key;
    if (kind.inputIsTerminal) {
      const varntess::KeyPoll poll = machine.pollKeyEvent();
      if (!poll.key) {
        if (machine.waitBetweenPolls() == varntess::WakeReason::DisplayStale) {
          show(machine, screen);
        }
        continue;
      }
      key = varntess::pcKeyText(*poll.key);
    } else {
      const std::optional<char> byte = machine.readRedirectedByte();
      if (!byte) {
        showLine(screen, "input ended");
        break;
      }
      key = std::string(1, *byte);
    }
    showLine(screen, keyLine(key));
    show(machine, screen);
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
  show(machine, screen);
  machine.stopConsole(screen);
  return 0;
}
