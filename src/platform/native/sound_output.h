#pragma once

#include <cstdint>

namespace varntess {
struct TunePlayer;
}  // namespace varntess

// The sound output of a native machine: it runs the speaker renderer, and with it the player's
// tick, for a sound device (sound_device.h), whose thread calls for blocks; without one the same
// rendering and tick run silently on a clock that keeps to absolute deadlines, so a run takes the
// same time either way. A device that goes away in the middle of a run (it says so, or it stops
// calling for blocks) hands over to the silent clock at the sample it had reached. Where no
// thread can be started, the silent clock runs on the program's own lock and waits.
//
// Its functions are named for this layer (soundOutput...): NativeMachine implements the Machine's
// sound duties of the same verbs on them (its lockPlayer calls soundOutputLockPlayer).
namespace varntess::platform {

enum class SoundOutputKind { Closed, Starting, Device, SilentClock };

// What the close of the output does with the device.
enum class SoundDeviceEnd {
  GiveBack,           // closes the device and its library
  LeaveToProcessEnd,  // pauses it and leaves it open, for the end of the process to take away
};

// Opens the sound output for `player` and returns at once: the device is looked for and opened
// beside the run. Until it plays (or is found missing, or takes longer than a fifth of a second)
// the tick holds still, so a tune queued meanwhile starts with the sound; from then on the tick
// runs whenever the player asks for it. An output still open is closed first.
void soundOutputOpen(TunePlayer& player);

// Waits until the device start has settled. Returns whether a device plays.
bool soundOutputWaitUntilSettled();

// Fades the sound out over a fraction of a millisecond, waits until what was rendered before has
// been heard, stops the tick, and gives the device back or leaves it paused, as `end` says (a
// device left paused is given back at the next open or close). Does nothing more when the output
// is already closed.
void soundOutputClose(SoundDeviceEnd end);

// Mutes the sound from the next rendered block on (with the same short fade), without locking,
// allocating or calling the device: safe to call from a signal handler.
void soundOutputSilenceNow();

// The lock that the tick runs under. Held around every change of the player's queue and every
// look at its counters from the program's side. Letting it go wakes the silent clock to look at
// what changed.
void soundOutputLockPlayer();
void soundOutputUnlockPlayer();

// With the player's lock held: on the silent clock, runs the ticks due by now, so that the player
// is as at this moment (the silent clock renders only when it has to). Does nothing otherwise.
void soundOutputCatchUpPlayer();

// The pause of the player's waits, called with the player's lock held: gives the lock up until the
// tick takes an entry out of the queue, lets a foreground call go or goes idle (at most 250 ms),
// then holds it again. A change that comes after the caller looked cannot be missed, and the wait
// does not spin a core. On a silent clock without a thread of its own, the wait is what runs it:
// it sleeps until the next tick that may change something, and catches up. Whether the tick
// changed something (false: the time ran out).
bool soundOutputWaitForPlayerChange();

struct SoundOutputStatus {
  SoundOutputKind kind = SoundOutputKind::Closed;
  int sampleRateHz = 0;
  std::uint64_t framesRendered = 0;
  std::uint64_t ticksCounted = 0;  // tick periods passed since the output opened
  bool clockOnWaits = false;       // the silent clock runs without a thread of its own
  bool deviceHung = false;         // the device stopped calling and was left as it was
};

// What the output is and how far it has got; the last figures stay readable after closing.
SoundOutputStatus soundOutputStatus();

}  // namespace varntess::platform
