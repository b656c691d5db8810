/*
 * Forwards the run's console calls to console_ and its file calls to files_, handing their
 * statuses back unchanged. The sound calls do more: they raise the system timer's rate before the
 * native output opens and restore it after that output closes, with timerPeriodSet_ carrying the
 * state between them.
 */
#include "platform/windows/windows_machine.h"

#include <windows.h>
//
#include <timeapi.h>

namespace varntess::platform {

ConsoleKind WindowsMachine::startConsole() {
  return console_.start();
}

void WindowsMachine::showScreen(const Screen& screen, std::string_view newBytes) {
  console_.show(screen, newBytes);
}

void WindowsMachine::stopConsole(const Screen& screen) {
  console_.stop(screen);
}

KeyPoll WindowsMachine::pollKeyEvent() {
  KeyPoll poll;
  // pollKey reports through both its result and its reference argument, so one call fills both
  // fields.
  poll.key = console_.pollKey(poll.inputGone);
  return poll;
}

void WindowsMachine::discardKeys() {
  console_.discardKeys();
}

std::optional<char> WindowsMachine::readRedirectedByte() {
  return WindowsConsole::readRedirectedByte();
}

WakeReason WindowsMachine::waitBetweenPolls() {
  return console_.waitForInput();
}

bool WindowsMachine::displayStale() {
  return console_.displayStale();
}

OpenedFile WindowsMachine::openFileForWriting(std::string_view name) {
  return files_.open(name);
}

FileStatus WindowsMachine::cutFileToEmpty(int handle) {
  return files_.cutToEmpty(handle);
}

FileStatus WindowsMachine::writeFileBytes(int handle, std::string_view bytes) {
  return files_.write(handle, bytes);
}

FileStatus WindowsMachine::closeFile(int handle) {
  return files_.close(handle);
}

void WindowsMachine::abandonFile(int handle) {
  files_.abandon(handle);
}

void WindowsMachine::openSoundOutput(TunePlayer& player) {
  // The silent clock and the player's waits sleep to deadlines: at the system timer's usual
  // 15.6 ms every wake-up would come late. 1 ms for the rest of the run.
  if (!timerPeriodSet_) {
    // Set only on success: a refused request leaves nothing to undo, the sound still opens, and a
    // later open asks again.
    timerPeriodSet_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  NativeMachine::openSoundOutput(player);
}

void WindowsMachine::closeSoundOutput() {
  NativeMachine::closeSoundOutput();
  // Windows wants one timeEndPeriod, with the same value, for each successful timeBeginPeriod; a
  // repeated close skips it.
  if (timerPeriodSet_) {
    ::timeEndPeriod(1);
    timerPeriodSet_ = false;
  }
}

}  // namespace varntess::platform
