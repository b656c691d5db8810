/*
 * Forwards the machine's sound duties to the shared sound output, choosing only how the device is
 * left and how a wait's outcome is reported.
 */
#include "platform/native/native_machine.h"

#include "platform/native/sound_output.h"

namespace varntess::platform {

void NativeMachine::openSoundOutput(TunePlayer& player) {
  soundOutputOpen(player);
}

void NativeMachine::closeSoundOutput() {
  soundOutputClose(SoundDeviceEnd::LeaveToProcessEnd);
}

void NativeMachine::lockPlayer() {
  soundOutputLockPlayer();
}

void NativeMachine::unlockPlayer() {
  soundOutputUnlockPlayer();
}

void NativeMachine::catchUpPlayer() {
  soundOutputCatchUpPlayer();
}

WakeReason NativeMachine::waitForPlayerChange() {
  const bool changed = soundOutputWaitForPlayerChange();
  // Staleness wins over a player change: when both hold, the caller hears only DisplayStale.
  if (displayStale()) {
    return WakeReason::DisplayStale;
  }
  return changed ? WakeReason::PlayerChanged : WakeReason::TimePassed;
}

bool NativeMachine::soundDeviceHung() const {
  // The status takes the player's lock, so the caller must not hold it.
  return soundOutputStatus().deviceHung;
}

}  // namespace varntess::platform
