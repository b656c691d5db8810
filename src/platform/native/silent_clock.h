#pragma once

#include <chrono>
#include <mutex>

#include "platform/native/sound_output_state.h"

// The silent clock: without a device, the same rendering and ticks run, muted, into a scratch block
// that nobody hears, each frame at its own time counted from the renderer's frame 0. It runs on
// the clock thread, which first waits for the device start and watches a device that plays; where
// no thread could be started, it runs on the program's lock and waits instead, to the same times.
namespace varntess::platform {

// The longest of the player's waits between two looks: they normally end when the tick changes
// something they wait for, and this bounds them should a change be missed.
inline constexpr std::chrono::milliseconds kLongestPlayerWait{250};
// The tick holds still while the device starts, at most this long (a device through a sound
// server opens in 3-7 ms, but a machine under heavy load can take far longer); a device that has
// not come by then is taken for none, and the run goes on with the silent clock, a fifth of a
// second late at most.
inline constexpr std::chrono::milliseconds kLongestDeviceStart{200};
// A playing device calls for a block every few tens of milliseconds; one that has not called for
// this long has stopped (a sound server that hangs), and the silent clock takes over.
inline constexpr std::chrono::milliseconds kLongestDeviceSilence{500};
// How often the clock thread looks at the time, at a playing device or on the silent clock: a
// fifth of the silence that drops a device, so that a look far later than asked shows that the
// whole process was held up (stopped), which neither drops the device nor moves the tick on.
inline constexpr std::chrono::milliseconds kClockLookPeriod{100};

// The clock thread: waits, with playerMutex held, for the device start to settle (at most
// kLongestDeviceStart); then watches the device until it is lost; and runs the silent clock from
// then on, or at once when no device came. Returns when stopClock is set.
void runClockThread();

// Starts the silent clock now on the program's thread, with playerMutex held, for an output that
// has no clock thread: the renderer starts here, and the lock and waits run the clock.
void startSilentClockOnWaitsLocked(SoundOutputState& state, int sampleRateHz);

// The player's wait on a silent clock without a thread (clockOnWaits), with `lock` held: sleeps
// until the next tick that may change what the wait is for, catches up, and returns once
// something changed, or after kLongestPlayerWait.
void waitOnSilentClockLocked(SoundOutputState& state, PlayerLock& lock);

}  // namespace varntess::platform
