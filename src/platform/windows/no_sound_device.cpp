// The Windows machine's sound device until it has one of its own: there is none, so the shared
// sound output runs the tick on its silent clock and a run takes the same time, silently.

#include "platform/native/sound_device.h"

namespace varntess::platform {

void prepareSoundDeviceStart() {}

std::optional<OpenedSoundDevice> openSoundDevice(int /*sampleRateHz*/, int /*blockFrames*/) {
  return std::nullopt;
}

void pauseSoundDevice() {}

void closeSoundDevice() {}

void endSoundDeviceThread() {}

}  // namespace varntess::platform
