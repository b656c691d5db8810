#include "platform/native/native_machine.h"

#include "platform/native/sound_output.h"

namespace varntess::platform {

void NativeMachine::openSoundOutput(TunePlayer& player) {
  platform::openSoundOutput(player);
}

void NativeMachine::closeSoundOutput() {
  platform::closeSoundOutput(SoundDeviceEnd::LeaveToProcessEnd);
}

void NativeMachine::lockPlayer() {
  platform::lockPlayer();
}

void NativeMachine::unlockPlayer() {
  platform::unlockPlayer();
}

void NativeMachine::catchUpPlayer() {
  catchUpSilentClock();
}

WakeReason NativeMachine::waitForPlayerChange() {
  const bool changed = platform::waitForPlayerChange();
  if (displayStale()) {
    return WakeReason::DisplayStale;
  }
  return changed ? WakeReason::PlayerChanged : WakeReason::TimePassed;
}

bool NativeMachine::soundDeviceHung() const {
  return soundOutputStatus().deviceHung;
}

}  // namespace varntess::platform
