#include "services/run_frame.h"

#include <cstdio>

#include "services/pc_keys.h"

namespace varntess {

namespace {

// Hands the screen and the bytes printed since it was last shown to the machine's display.
void refreshDisplay(RunFrame& frame) {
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

// The pause between two empty polls of a key wait, answering what ended it.
void waitAfterEmptyPoll(RunFrame& frame) {
  if (frame.machine->waitBetweenPolls() == WakeReason::DisplayStale) {
    refreshDisplay(frame);
  }
}

void keyPromptAfterFailure(RunFrame& frame) {
  Machine& machine = *frame.machine;
  Screen& screen = frame.io.screen;
  consoleLineEnd(screen);
  consoleText(screen, "Hit any key to return to system");
  refreshDisplay(frame);
  promptDelay();
  machine.discardKeys();
  bool inputGone = false;
  while (nextPcKey(machine, inputGone).empty() && !inputGone) {
    waitAfterEmptyPoll(frame);
  }
  consoleLineEnd(screen);
  refreshDisplay(frame);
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
  refreshDisplay(frame);
}

void showPrinted(RunFrame& frame) {
  if (!frame.io.screen.stream.empty()) {
    refreshDisplay(frame);
  }
}

void playMusic(RunFrame& frame, std::string_view music) {
  showPrinted(frame);
  playTune(frame.player, music, *frame.machine, &frame.io.screen);
}

void countedPause(RunFrame& frame, Real4& counter, Real4 first, Real4 limit) {
  showPrinted(frame);
  countedLoop(counter, first, limit);
}

std::optional<std::string> pollKey(RunFrame& frame) {
  showPrinted(frame);
  if (!frame.inputIsConsole) {
    const std::optional<char> byte = frame.machine->readRedirectedByte();
    if (!byte) {
      return std::nullopt;
    }
    return std::string(1, *byte);
  }
  bool inputGone = false;
  std::string key = nextPcKey(*frame.machine, inputGone);
  if (inputGone) {
    // A terminal that has hung up ends the wait as the end of redirected input does.
    return std::nullopt;
  }
  return key;
}

void idleBetweenPolls(RunFrame& frame) {
  if (frame.inputIsConsole) {
    waitAfterEmptyPoll(frame);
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

int endRun(RunFrame& frame) {
  closeRun(frame, false);
  return kRunExitStatus;
}

int reportRunError(RunFrame& frame, const RunError& error) {
  consoleText(frame.io.screen, runErrorReport(error));
  refreshDisplay(frame);
  // The start-up form ends as the normal end does, without the key prompt; either way the sound
  // output is closed (its threads ended) before the run returns.
  closeRun(frame, !isStartupForm(error.failure));
  return kRunExitStatus;
}

}  // namespace varntess
