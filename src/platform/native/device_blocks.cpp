// The device's side of the sound output: the blocks its thread calls for.
#include <algorithm>

#include "platform/native/silent_clock.h"
#include "platform/native/sound_device.h"
#include "platform/native/sound_output_state.h"

namespace varntess::platform {

void fillSoundDeviceBlock(float* frames, std::size_t frameCount, bool devicePlays) {
  SoundOutputState& state = soundOutputState();
  PlayerLock lock(state.playerMutex);
  // The device plays from its open on: a first call that comes before the starter has taken it
  // waits for the renderer (silence meanwhile would only delay the first tone).
  state.deviceNews.wait_for(lock, kLongestDeviceStart, [&] {
    return state.kind != SoundOutputKind::Starting || state.deviceStart != DeviceStart::Opening;
  });
  if (state.deviceStart != DeviceStart::Taken) {
    std::fill(frames, frames + frameCount, 0.0f);
    return;
  }
  if (!devicePlays && !state.deviceLost) {
    state.deviceLost = true;
    state.clockWake.notify_all();
  }
  // A lost device may still be called, paced only by its own delays: its blocks are silence.
  if (state.deviceLost) {
    std::fill(frames, frames + frameCount, 0.0f);
    return;
  }
  const SoundClock::time_point now = SoundClock::now();
  state.lastDeviceCall = now;
  if (state.warmUpFramesLeft > 0) {
    std::fill(frames, frames + frameCount, 0.0f);
    state.warmUpFramesLeft -= std::min<std::uint64_t>(state.warmUpFramesLeft, frameCount);
    return;
  }
  if (!state.deviceOrigin) {
    state.deviceOrigin = now;
  }
  if (renderBlockLocked(state, frames, frameCount, false)) {
    std::size_t sounding = frameCount;
    while (sounding > 0 && frames[sounding - 1] == 0.0f) {
      --sounding;
    }
    state.lastSoundHeard =
        timeOfFrame(now + state.deviceLatency, sounding, state.renderer.sampleRateHz);
  }
}

}  // namespace varntess::platform
