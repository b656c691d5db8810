#include "platform/windows/windows_machine.h"

#include <windows.h>

#include "platform/windows/silent_sound_output.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_files.h"

namespace varntess::platform {

namespace {

// Until the run takes key events, the keys that give a character reach it as the bytes of that
// character in UTF-8, which the run's key translation reads as a terminal's.
void appendUtf8(std::string& bytes, char32_t character) {
  if (character < 0x80) {
    bytes += static_cast<char>(character);
  } else if (character < 0x800) {
    bytes += static_cast<char>(0xC0 | (character >> 6));
    bytes += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    bytes += static_cast<char>(0xE0 | (character >> 12));
    bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (character >> 18));
    bytes += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (character & 0x3F));
  }
}

}  // namespace

ConsoleKind WindowsMachine::startConsole() {
  return startWindowsConsole();
}

void WindowsMachine::showScreen(const Screen& screen, std::string_view newBytes) {
  showWindowsScreen(screen, newBytes);
}

void WindowsMachine::stopConsole(const Screen& screen) {
  stopWindowsConsole(screen);
}

bool WindowsMachine::readTerminalBytes(std::string& bytes, std::size_t mostBytes) {
  bool inputGone = false;
  while (bytes.size() + 4 <= mostBytes) {
    const std::optional<KeyEvent> key = pollConsoleKey(inputGone);
    if (!key) {
      break;
    }
    if (key->key == Key::Character) {
      appendUtf8(bytes, key->character);
    }
  }
  return !inputGone;
}

bool WindowsMachine::waitForTerminalBytes(int /*timeoutMs*/) {
  return false;  // a key comes whole in its record
}

void WindowsMachine::discardTerminalBytes() {
  discardConsoleKeys();
}

std::optional<char> WindowsMachine::readRedirectedByte() {
  return readRedirectedInputByte();
}

void WindowsMachine::waitBetweenPolls() {
  waitForConsoleInput();
}

std::int64_t WindowsMachine::monotonicMs() {
  return static_cast<std::int64_t>(::GetTickCount64());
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
