#include "services/run_frame.h"

#include <cstdio>
#include <cstdlib>

#include "services/pc_keys.h"

namespace varntess {

namespace {

void showScreen(RunFrame& frame) {
  Screen& screen = frame.io.screen;
  frame.machine->showScreen(screen, screen.stream);
  screen.stream.clear();
}

// The next key typed as its PC key text, without waiting: keys the PC keyboard gives nothing for
// are dropped and the next one is asked for at once. Empty when no key is waiting; `inputGone`
// tells whether one can still come.
std::string nextPcKey(Machine& machine, bool& inputGone) {
  for (;;) {
    const KeyPoll poll = machine.pollKeyEvent();
    if (!poll.key) {
      inputGone = poll.inputGone;
      return {};
    }
    std::string text = pcKeyText(*poll.key);
    if (!text.empty()) {
      inputGone = false;
      return text;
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
  Machine& machine = *frame.machine;
  Screen& screen = frame.io.screen;
  consoleLineEnd(screen);
  consoleText(screen, "Hit any key to return to system");
  showScreen(frame);
  promptDelay();
  machine.discardKeys();
  bool inputGone = false;
  while (nextPcKey(machine, inputGone).empty() && !inputGone) {
    machine.waitBetweenPolls();
  }
  consoleLineEnd(screen);
  showScreen(frame);
}

}  // namespace

void startUp(RunFrame& frame, Machine& machine) {
  frame.machine = &machine;
  frame.io.machine = &machine;
  setArithmeticMode();
  const ConsoleKind kind = machine.startConsole();
  frame.inputIsConsole = kind.inputIsTerminal;
  frame.outputIsConsole = kind.outputIsTerminal;
  machine.openSoundOutput(frame.player);
  resetPlayer(frame.player, machine);
}

void clearScreen(RunFrame& frame) {
  clearScreenModel(frame.io.screen);
  showScreen(frame);
}

void showPrinted(RunFrame& frame) {
  if (!frame.io.screen.stream.empty()) {
    showScreen(frame);
  }
}

void playTune(RunFrame& frame, std::string_view music) {
  showPrinted(frame);
  playTune(frame.player, music, *frame.machine);
}

void countedPause(RunFrame& frame, Real4& counter, Real4 first, Real4 limit) {
  showPrinted(frame);
  countedLoop(counter, first, limit);
}

std::string pollKey(RunFrame& frame) {
  showPrinted(frame);
  if (!frame.inputIsConsole) {
    const std::optional<char> byte = frame.machine->readRedirectedByte();
    if (!byte) {
      endRun(frame);
    }
    return std::string(1, *byte);
  }
  bool inputGone = false;
  std::string key = nextPcKey(*frame.machine, inputGone);
  if (inputGone) {
    // A terminal that has hung up ends the wait as the end of redirected input does.
    endRun(frame);
  }
  return key;
}

void idleBetweenPolls(RunFrame& frame) {
  if (frame.inputIsConsole) {
    frame.machine->waitBetweenPolls();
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
  showPrinted(frame);
  try {
    closeFiles(frame.io, {});
  } catch (const RunError&) {
    // The end of the run has no later step to report a failure of its own in.
  }
  stopPlayer(frame.player, *frame.machine);
  if (afterFailure && frame.inputIsConsole && frame.outputIsConsole) {
    keyPromptAfterFailure(frame);
  }
  frame.machine->stopConsole(frame.io.screen);
}

void endRun(RunFrame& frame) {
  closeRun(frame, false);
  std::exit(0);
}

void reportRunError(RunFrame& frame, const RunError& error) {
  consoleText(frame.io.screen, runErrorReport(error));
  showScreen(frame);
  if (isStartupForm(error.failure)) {
    frame.machine->stopConsole(frame.io.screen);
    std::exit(0);
  }
  closeRun(frame, true);
  std::exit(0);
}

}  // namespace varntess
