#pragma once

#include <cstdint>

namespace varntess {
struct TunePlayer;
}  // namespace varntess

// The sound output of this machine: it runs the speaker renderer, and with it the player's tick,
// in the callback of an SDL audio device; without one (or with only SDL's "dummy" driver, which
// paces badly) the same rendering and tick run silently on a clock thread that keeps to absolute
// deadlines, so a run takes the same time either way. A device that goes away in the middle of a
// run (its sound server dies, it is unplugged, it stops calling for samples) hands over to the
// silent clock at the sample it had reached.
namespace varntess::platform {

enum class SoundOutputKind { Closed, Starting, Device, SilentClock };

// Starts the sound output for `player` and returns at once: the device is looked for and opened
// beside the run. Until it plays (or is found missing, or takes too long) the tick holds still,
// so a tune queued meanwhile starts with the sound; from then on the tick runs whenever the
// player asks for it. Called once at start-up.
void startSoundOutput(TunePlayer& player);

// startSoundOutput, then waits until the output is settled. Returns whether a sound device plays.
bool openSoundOutput(TunePlayer& player);

// Fades the sound out over a fraction of a millisecond, waits until what was rendered before has
// been heard, stops the tick and gives the device back. Does nothing when the output is already
// closed.
void closeSoundOutput();

// The same at the end of the process: the device is paused rather than given back, and left to
// the end of the process (or to the next start or close of the output).
void finishSoundOutput();

// Mutes the sound from the next rendered block on (with the same short fade), without locking,
// allocating or calling the sound library: safe to call from a signal handler. The device itself
// is closed by closeSoundOutput, or by the operating system when the process ends.
void silenceSoundNow();

// The lock that the tick runs under. Held around every change of the player's queue and every
// look at its counters from the program's side. On the silent clock, taking it first runs the
// ticks that are due by now, and letting it go wakes the clock to look at what changed.
void lockPlayer();
void unlockPlayer();

// The pause of the player's waits, called with the player's lock held: gives the lock up until the
// tick takes an entry out of the queue, lets a foreground call go or goes idle (at most 250 ms),
// then holds it again. A change that comes after the caller looked cannot be missed, and the wait
// does not spin a core.
void waitForPlayerChange();

struct SoundOutputStatus {
  SoundOutputKind kind = SoundOutputKind::Closed;
  int sampleRateHz = 0;
  std::uint64_t framesRendered = 0;
  std::uint64_t ticksCounted = 0;  // tick periods passed since the output opened
};

// What the output is and how far it has got; the last figures stay readable after closing.
SoundOutputStatus soundOutputStatus();

}  // namespace varntess::platform
