#include "platform/web/web_machine.h"

#include <string>

#include "platform/web/page_bridge.h"
#include "services/assert.h"
#include "services/screen.h"

namespace varntess::platform {

namespace {

// The pause between two empty polls of a key wait; a key ends it at once.
constexpr int kPollPauseMs = 10;

// The screen's cells as the page shows them, row after row.
std::string shownCells(const Screen& screen) {
  std::string cells;
  cells.reserve(static_cast<std::size_t>(kScreenColumns * kScreenRows));
  for (const auto& row : screen.cells) {
    for (const char cell : row) {
      cells.push_back(shownCharacter(cell));
    }
  }
  return cells;
}

}  // namespace

ConsoleKind WebMachine::startConsole() {
  consoleStarted_ = true;
  return ConsoleKind{true, true};
}

void WebMachine::showScreen(const Screen& screen, std::string_view newBytes) {
  if (!consoleStarted_) {
    return;
  }
  page::drawCells(shownCells(screen), screen.row, screen.column, newBytes);
  // A screen with something new printed on it is shown before a pause of counted work or a wait:
  // the page paints it now, as a terminal would, rather than once the work that follows is done,
  // and the long work of the run is cut into pieces the page's event loop gets between.
  if (!newBytes.empty()) {
    page::letPageRun();
  }
}

void WebMachine::stopConsole(const Screen& screen) {
  if (!consoleStarted_) {
    return;
  }
  page::drawCells(shownCells(screen), screen.row, screen.column, {});
  page::stopScreen();
  consoleStarted_ = false;
}

KeyPoll WebMachine::pollKeyEvent() {
  if (!consoleStarted_) {
    return {};
  }
  // The page's keyboard never hangs up: the page's end is the run's end.
  return KeyPoll{page::takeKeyEvent(), false};
}

void WebMachine::discardKeys() {
  page::dropKeyEvents();
}

std::optional<char> WebMachine::readRedirectedByte() {
  // The page's keyboard is a terminal: nothing is ever redirected.
  return std::nullopt;
}

// The page draws what it is given whenever it paints: its display never goes stale.
WakeReason WebMachine::waitBetweenPolls() {
  page::noteKeyWait();
  return page::waitForKeyEvents(kPollPauseMs) ? WakeReason::InputReady : WakeReason::TimePassed;
}

OpenedFile WebMachine::openFileForWriting(std::string_view name) {
  return files_.open(name);
}

FileStatus WebMachine::cutFileToEmpty(int handle) {
  return files_.cutToEmpty(handle);
}

FileStatus WebMachine::writeFileBytes(int handle, std::string_view bytes) {
  return files_.write(handle, bytes);
}

FileStatus WebMachine::closeFile(int handle) {
  return files_.close(handle);
}

// What the name held before stays, and the page is handed nothing.
void WebMachine::abandonFile(int handle) {
  files_.abandon(handle);
}

void WebMachine::openSoundOutput(TunePlayer& player) {
  sound_.open(player);
  soundOpen_ = true;
}

void WebMachine::closeSoundOutput() {
  if (soundOpen_) {
    sound_.close();
    soundOpen_ = false;
  }
}

// The run and the renderer take turns on the worker's one thread: the lock keeps nothing out, and
// only checks that the run takes it and gives it back in turn.
void WebMachine::lockPlayer() {
  VARNTESS_ASSERT(!playerLockHeld_, "the player's lock is not held twice");
  playerLockHeld_ = true;
}

void WebMachine::unlockPlayer() {
  VARNTESS_ASSERT(playerLockHeld_, "the player's lock is given back by its holder");
  playerLockHeld_ = false;
}

// The renderer runs the tick as it renders: nothing is ever due that it has not run.
void WebMachine::catchUpPlayer() {
  VARNTESS_ASSERT(playerLockHeld_, "the player is caught up with its lock held");
}

// The page's wait does not tell a change from its time running out; the run looks at the player
// after either. The renderer's turn comes while the run waits, so the lock is as good as given up.
WakeReason WebMachine::waitForPlayerChange() {
  VARNTESS_ASSERT(playerLockHeld_, "a wait on the player is made with its lock held");
  sound_.waitForRenderedChange();
  return WakeReason::TimePassed;
}

}  // namespace varntess::platform
