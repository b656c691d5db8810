#pragma once

#include "services/machine.h"

// What every native machine shares: the sound duties of the Machine, on the native sound output
// (sound_output.h) and the platform's one sound device (sound_device.h). A native platform's
// machine derives from it and implements only its console, its keys and its files, and tells,
// after each wait on the player, whether its display went stale.
namespace varntess::platform {

class NativeMachine : public Machine {
 public:
  void openSoundOutput(TunePlayer& player) override;
  // Leaves a device that hung where it hung (soundDeviceHung then says so); a device that plays
  // is paused and left to the end of the process, which the run is on its way to.
  void closeSoundOutput() override;
  void lockPlayer() final;
  void unlockPlayer() final;
  void catchUpPlayer() final;
  WakeReason waitForPlayerChange() final;

  // Whether the closed sound output left its device's thread hung (inside the audio driver, say).
  bool soundDeviceHung() const;

 protected:
  // Asked after every wait on the player, with the lock held: whether what the console shows is
  // no longer the screen (a resize, a continue after a stop). Reads flags only; draws nothing.
  virtual bool displayStale() = 0;
};

}  // namespace varntess::platform
