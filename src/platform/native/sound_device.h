#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// A sound device of a native platform, as the shared sound output (native/sound_output.h) drives
// it: mono frames of 32-bit floats (-1 to 1), pulled by the device's own thread. Each platform
// implements these functions in exactly one file, chosen at link time (the Linux layer through
// SDL, sdl_sound_device.cpp). One device at a time: the device file keeps what it opened.
//
// Which thread calls what:
//   prepareSoundDeviceStart  the program's thread, before each start of the output
//   openSoundDevice          the starter thread (beside the run; it may take long, or hang)
//   closeSoundDevice         the starter thread (a device opened too late, or none) or the
//                            program's thread (the close of the output, a device left paused)
//   pauseSoundDevice         the program's thread, at the end of the run
//   endSoundDeviceThread     the starter thread, last thing before it ends
//   fillSoundDeviceBlock     the device's thread, implemented by the sound output
// None of them is called with the player's lock held, so the device may hold a lock of its own
// around its calls of fillSoundDeviceBlock. A device that stops calling for blocks for 500 ms
// while the process runs is taken for hung: it gets no further call, not even a close. (A stop of
// the whole process stops the device too, and is not counted.)
namespace varntess::platform {

struct OpenedSoundDevice {
  int sampleRateHz = 0;  // the rate the device plays at (it may differ from the one asked for)
  // From the rendering of a frame to the ear: the frames that the device and its sound server
  // hold before they play them.
  std::chrono::nanoseconds latency{};
  // The silence that the output puts first into a new stream: a sound server that is late for
  // the start of a stream drops what it missed, and that had better be silence.
  std::uint64_t warmUpFrames = 0;
};

// Gets the device's library ready for a start, on the program's thread while the output has no
// thread of its own running (the environment may be read and set here).
void prepareSoundDeviceStart();

// Opens the platform's default sound device for mono float frames at `sampleRateHz` (or the
// nearest rate it has), asking it to call for `blockFrames` at a time, and starts it playing: from
// then on its thread calls fillSoundDeviceBlock, the first call perhaps before this returns.
// None when there is no device worth playing on. Whatever it gives, closeSoundDevice afterwards
// gives back what it started (the device and the library).
std::optional<OpenedSoundDevice> openSoundDevice(int sampleRateHz, int blockFrames);

// Stops the device's calls and leaves it open, for the end of the process to take away (or a
// later closeSoundDevice): a close would wait for a stream that has nothing left to play.
void pauseSoundDevice();

// Stops the device (playing or paused) and gives it and the library back; after it returns the
// device's thread calls no more. Does nothing when nothing is open.
void closeSoundDevice();

// Frees what the device's library keeps for the calling thread (SDL: its error text), on the
// starter thread before it ends; not called when the starter is left behind in a hung open.
void endSoundDeviceThread();

// Implemented by the sound output, called by the device's thread for every block: fills
// `frameCount` frames at `frames`. `devicePlays` is false once the device has found itself gone
// (its server died, it was unplugged): the block is then silence, and the output goes on without
// it on its silent clock. The first calls may wait, briefly, until the output has taken the device.
void fillSoundDeviceBlock(float* frames, std::size_t frameCount, bool devicePlays);

}  // namespace varntess::platform
