#include "platform/windows/windows_machine.h"

#include <windows.h>
//
#include <timeapi.h>

#include "platform/windows/windows_console.h"
#include "platform/windows/windows_files.h"

namespace varntess::platform {

ConsoleKind WindowsMachine::startConsole() {
  return startWindowsConsole();
}

void WindowsMachine::showScreen(const Screen& screen, std::string_view newBytes) {
  showWindowsScreen(screen, newBytes);
}

void WindowsMachine::stopConsole(const Screen& screen) {
  stopWindowsConsole(screen);
}

KeyPoll WindowsMachine::pollKeyEvent() {
  KeyPoll poll;
  poll.key = pollConsoleKey(poll.inputGone);
  return poll;
}

void WindowsMachine::discardKeys() {
  discardConsoleKeys();
}

std::optional<char> WindowsMachine::readRedirectedByte() {
  return readRedirectedInputByte();
}

WakeReason WindowsMachine::waitBetweenPolls() {
  return waitForConsoleInput();
}

bool WindowsMachine::displayStale() {
  return consoleDisplayStale();
}

OpenedFile WindowsMachine::openFileForWriting(std::string_view name) {
  return openWindowsFile(name);
}

FileStatus WindowsMachine::cutFileToEmpty(int handle) {
  return cutWindowsFile(handle);
}

FileStatus WindowsMachine::writeFileBytes(int handle, std::string_view bytes) {
  return writeWindowsFile(handle, bytes);
}

FileStatus WindowsMachine::closeFile(int handle) {
  return closeWindowsFile(handle);
}

void WindowsMachine::abandonFile(int handle) {
  abandonWindowsFile(handle);
}

void WindowsMachine::openSoundOutput(TunePlayer& player) {
  // The silent clock and the player's waits sleep to deadlines: at the system timer's usual
  // 15.6 ms every wake-up would come late. 1 ms for the rest of the run.
  if (!timerPeriodSet_) {
    timerPeriodSet_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  NativeMachine::openSoundOutput(player);
}

void WindowsMachine::closeSoundOutput() {
  NativeMachine::closeSoundOutput();
  if (timerPeriodSet_) {
    ::timeEndPeriod(1);
    timerPeriodSet_ = false;
  }
}

}  // namespace varntess::platform
