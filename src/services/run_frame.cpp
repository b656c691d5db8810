#include "services/run_frame.h"

#include <cstdio>
#include <cstdlib>

#include "platform/audio.h"
#include "platform/console.h"

namespace varntess {

namespace {

void consoleText(Screen& screen, std::string_view text) {
  for (char ch : text) {
    if (ch == '\n') {
      consoleLineEnd(screen);
    } else if (ch != '\r') {
      consoleWrite(screen, ch);
    }
  }
}

// The short busy delay before the key prompt waits: 200 rounds of 1000 counts.
void promptDelay() {
  volatile int count = 0;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 1000; ++i) {
      count = count + 1;
    }
  }
}

void keyPromptAfterFailure(RunFrame& frame) {
  Screen& screen = frame.io.screen;
  consoleLineEnd(screen);
  consoleText(screen, "Hit any key to return to system");
  platform::showConsole(screen);
  promptDelay();
  platform::discardConsoleKeys();
  while (platform::pollConsoleKey().empty() && !platform::consoleInputGone()) {
    platform::waitBetweenPolls();
  }
  consoleLineEnd(screen);
  platform::showConsole(screen);
}

}  // namespace

void startUp(RunFrame& frame) {
  setArithmeticMode();
  const platform::ConsoleKind kind = platform::startConsole();
  frame.inputIsConsole = kind.inputIsTerminal;
  frame.outputIsConsole = kind.outputIsTerminal;
  platform::openSoundOutput(frame.player);
  resetPlayer(frame.player);
}

void clearScreen(RunFrame& frame) {
  clearScreenModel(frame.io.screen);
  platform::showConsole(frame.io.screen);
}

std::string pollKey(RunFrame& frame) {
  if (!frame.inputIsConsole) {
    const std::optional<char> byte = platform::readRedirectedByte();
    if (!byte) {
      endRun(frame);
    }
    return std::string(1, *byte);
  }
  std::string key = platform::pollConsoleKey();
  if (key.empty() && platform::consoleInputGone()) {
    // A terminal that has hung up ends the wait as the end of redirected input does.
    endRun(frame);
  }
  return key;
}

void idleBetweenPolls(RunFrame& frame) {
  if (frame.inputIsConsole) {
    platform::waitBetweenPolls();
  }
}

Ordering compareText(std::string_view left, std::string_view right) {
  const std::size_t common = left.size() < right.size() ? left.size() : right.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto l = static_cast<unsigned char>(left[i]);
    const auto r = static_cast<unsigned char>(right[i]);
    if (l != r) {
      return l < r ? Ordering::Less : Ordering::Greater;
    }
  }
  if (left.size() == right.size()) {
    return Ordering::Equal;
  }
  return left.size() < right.size() ? Ordering::Less : Ordering::Greater;
}

std::string runErrorReport(const RunError& error) {
  std::string report = "\r\n";
  report += failureMessage(error.failure);
  if (!isStartupForm(error.failure)) {
    char place[16];
    std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(error.site.segment),
                  static_cast<unsigned>(error.site.offset));
    report += " in ";
    report += "module ";
    report += "VARNTESS";
    report += " at address ";
    report += place;
  }
  report += "\r\n";
  return report;
}

void closeRun(RunFrame& frame, bool afterFailure) {
  try {
    closeFiles(frame.io, {});
  } catch (const RunError&) {
    // The end of the run has no later step to report a failure of its own in.
  }
  stopPlayer(frame.player);
  if (afterFailure && frame.inputIsConsole && frame.outputIsConsole) {
    keyPromptAfterFailure(frame);
  }
  platform::stopConsole(frame.io.screen);
}

void endRun(RunFrame& frame) {
  closeRun(frame, false);
  std::exit(0);
}

void reportRunError(RunFrame& frame, const RunError& error) {
  consoleText(frame.io.screen, runErrorReport(error));
  platform::showConsole(frame.io.screen);
  if (isStartupForm(error.failure)) {
    platform::stopConsole(frame.io.screen);
    std::exit(0);
  }
  closeRun(frame, true);
  std::exit(0);
}

}  // namespace varntess
