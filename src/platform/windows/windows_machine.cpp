#include "platform/windows/windows_machine.h"

#include "platform/windows/silent_sound_output.h"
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

void WindowsMachine::waitBetweenPolls() {
  waitForConsoleInput();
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
  startSilentSoundOutput(player);
}

void WindowsMachine::closeSoundOutput() {
  closeSilentSoundOutput();
}

void WindowsMachine::lockPlayer() {
  lockSilentPlayer();
}

void WindowsMachine::unlockPlayer() {
  unlockSilentPlayer();
}

void WindowsMachine::waitForPlayerChange() {
  waitForSilentPlayerChange();
}

}  // namespace varntess::platform
