#include "platform/native/sound_device.h"

// The sound device of a native machine that has none: there is never a device to open, so the
// shared output renders nothing and runs the player's tick on its silent clock, to the same times
// as a device would (sound_output.h). A new native platform links it until it has a device of its
// own, and runs exactly from the start; the streams platform keeps it.
namespace varntess::platform {

void prepareSoundDeviceStart() {}

std::optional<OpenedSoundDevice> openSoundDevice(int /*sampleRateHz*/, int /*blockFrames*/) {
  return std::nullopt;
}

void pauseSoundDevice() {}

void closeSoundDevice() {}

void endSoundDeviceThread() {}

}  // namespace varntess::platform
