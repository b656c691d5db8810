/*
 * Opens the device without the player's lock, then settles under that lock whether the output
 * takes it, and wakes the threads waiting for the answer. The closing thread and the starter meet
 * through starterDone, which lets the close join, and starterAbandoned, which tells a late starter
 * to leave the device alone.
 */
#include "platform/native/device_start.h"

#include <chrono>

#include "platform/native/sound_device.h"

namespace varntess::platform {

namespace {

// How long the close of the output waits for a device start that is giving its device back.
constexpr std::chrono::milliseconds kLongestStarterWait{300};

}  // namespace

void runDeviceStart() {
  SoundOutputState& state = soundOutputState();
  const std::optional<OpenedSoundDevice> opened =
      openSoundDevice(kWantedSampleRateHz, kDeviceBlockFrames);
  bool taken = false;
  {
    std::lock_guard<PlayerMutex> guard(state.playerMutex);
    // While the open ran, the clock thread may have gone over to the silent clock (after 200 ms)
    // or a close may have set stopClock; either way the device is refused.
    if (opened && state.kind == SoundOutputKind::Starting && !state.stopClock) {
      // The clock thread measures the device's silence from here until its first block.
      state.lastDeviceCall = SoundClock::now();
      startRendererLocked(state, opened->sampleRateHz);
      state.deviceLatency = opened->latency;
      state.warmUpFramesLeft = opened->warmUpFrames;
      state.kind = SoundOutputKind::Device;
      state.deviceStart = DeviceStart::Taken;
      taken = true;
    } else {
      state.deviceStart = DeviceStart::Refused;
    }
    state.clockWake.notify_all();
    state.playerChanged.notify_all();
    state.deviceNews.notify_all();
  }
  // Done after the lock is released, since the device's thread may need it in fillSoundDeviceBlock
  // before a close can finish.
  if (!state.starterAbandoned.load()) {
    if (!taken) {
      closeSoundDevice();
    }
    endSoundDeviceThread();
  }
  state.starterDone.store(true);
}

void finishDeviceStart(SoundOutputState& state) {
  if (!state.starterThread.joinable()) {
    return;
  }
  bool stillOpening = false;
  {
    std::lock_guard<PlayerMutex> guard(state.playerMutex);
    stillOpening = state.deviceStart == DeviceStart::Opening && !state.starterDone.load();
  }
  if (stillOpening) {
    state.starterAbandoned.store(true);
    state.starterThread.detach();
    return;
  }
  const auto giveUp = SoundClock::now() + kLongestStarterWait;
  while (!state.starterDone.load() && SoundClock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (state.starterDone.load()) {
    state.starterThread.join();
  } else {
    state.starterAbandoned.store(true);
    state.starterThread.detach();
  }
}

}  // namespace varntess::platform
