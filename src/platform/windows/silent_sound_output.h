#pragma once

namespace varntess {
struct TunePlayer;
}  // namespace varntess

// The sound output of the Windows machine until it has a sound device: the speaker renderer, and
// with it the player's tick, run muted on a clock thread that keeps to absolute deadlines, so a
// run takes the same time as with sound. The system timer runs at 1 ms meanwhile (at its usual
// 15.6 ms every wake-up of the clock would come late).
namespace varntess::platform {

void startSilentSoundOutput(TunePlayer& player);
// Stops the tick and the clock; does nothing when the output is already closed.
void closeSilentSoundOutput();
void lockSilentPlayer();
void unlockSilentPlayer();
// With the player's lock held: gives it up until the tick changes what a wait on the player
// waits for (at most 250 ms), then holds it again.
void waitForSilentPlayerChange();

}  // namespace varntess::platform
