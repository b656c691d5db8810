#include "platform/windows/windows_machine.h"

#include <windows.h>
//
#include <timeapi.h>

#include "platform/native/sound_output.h"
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
  if (deviceLeftHung_) {
    // The console is given back, every file is closed and the sound output is closed: all that
    // is left of the end is the exit with status 0 that follows the console's stop. Ending here
    // skips the unloading of the audio driver, whose thread of the hung device is still inside it.
    ::TerminateProcess(::GetCurrentProcess(), 0);
  }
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
  // The silent clock and the player's waits sleep to deadlines: at the system timer's usual
  // 15.6 ms every wake-up would come late. 1 ms for the rest of the run.
  if (!timerPeriodSet_) {
    timerPeriodSet_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  platform::openSoundOutput(player);
}

void WindowsMachine::closeSoundOutput() {
  // The run closes its sound output only on its way to the end of the process.
  platform::closeSoundOutput(SoundDeviceEnd::LeaveToProcessEnd);
  deviceLeftHung_ = platform::soundOutputStatus().deviceHung;
  if (timerPeriodSet_) {
    ::timeEndPeriod(1);
    timerPeriodSet_ = false;
  }
}

void WindowsMachine::lockPlayer() {
  platform::lockPlayer();
  // What the run finds under the lock is the player of this moment.
  platform::catchUpSilentClock();
}

void WindowsMachine::unlockPlayer() {
  platform::unlockPlayer();
}

void WindowsMachine::waitForPlayerChange() {
  platform::waitForPlayerChange();
}

}  // namespace varntess::platform
