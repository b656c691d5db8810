#include "platform/native/sound_output.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/native/device_start.h"
#include "platform/native/silent_clock.h"
#include "platform/native/sound_device.h"
#include "platform/native/sound_output_state.h"
#include "services/assert.h"

namespace varntess::platform {

namespace {

constexpr std::chrono::milliseconds kLongestFadeWait{100};
// What the end of the run waits beyond the device's latency, so that the fade is surely heard.
constexpr std::chrono::milliseconds kPlayOutMargin{5};

// Starts `body` on a thread of its own; false when the system has none to give (a limit on
// processes, or no memory for the thread's stack or its start): the output then does without it.
template <typename Body>
bool tryStartThread(std::thread& thread, Body body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Mutes the sound and lets what was rendered before reach the ear: the fade-out is rendered in
// the device's next block, and the last block with sound in it is heard the device's latency
// after it was rendered. With playerMutex held.
void playOutLocked(SoundOutputState& state, PlayerLock& lock) {
  gSoundMuted.store(true);
  if (state.kind != SoundOutputKind::Device || state.deviceLost) {
    return;
  }
  state.deviceNews.wait_for(lock, kLongestFadeWait,
                            [&] { return state.deviceLost || state.silentBlocks.load() > 0; });
  if (!state.deviceLost && state.lastSoundHeard) {
    state.deviceNews.wait_until(lock, *state.lastSoundHeard + kPlayOutMargin,
                                [&] { return state.deviceLost; });
  }
}

}  // namespace

void soundOutputOpen(TunePlayer& player) {
  VARNTESS_ASSERT(!soundOutputState().playerMutex.heldByThisThread(),
                  "the output opens without the player's lock, which it takes");
  soundOutputClose(SoundDeviceEnd::GiveBack);
  SoundOutputState& state = soundOutputState();
  gSoundMuted.store(false);
  state.silentBlocks.store(0);
  {
    std::lock_guard<PlayerMutex> guard(state.playerMutex);
    // The output's one allocation, here on the program's thread before anything starts: where
    // memory is short the open fails with std::bad_alloc and the output stays closed, rather than
    // a thread of the output failing later.
    state.renderer = SpeakerRenderer{};
    reserveWaveTable(state.renderer);
    state.player = &player;
    state.kind = SoundOutputKind::Starting;
    state.deviceStart = DeviceStart::Opening;
    state.deviceLost = false;
    state.deviceHung = false;
    state.deviceOrigin.reset();
    state.heldUpTime = SoundClock::duration::zero();
    state.lastSoundHeard.reset();
    state.stopClock = false;
    state.silentClockRuns = false;
    state.clockOnWaits = false;
  }
  // Before any thread of the output runs.
  prepareSoundDeviceStart();
  if (!tryStartThread(state.clockThread, runClockThread)) {
    // No thread for the clock, and none then for a device to play on: the silent clock runs on
    // this thread's lock and waits, to the same times.
    std::lock_guard<PlayerMutex> guard(state.playerMutex);
    state.deviceStart = DeviceStart::Refused;
    startSilentClockOnWaitsLocked(state, kWantedSampleRateHz);
    return;
  }
  state.starterDone.store(false);
  state.starterAbandoned.store(false);
  if (!tryStartThread(state.starterThread, runDeviceStart)) {
    // No device start: the clock thread goes on with the silent clock at once.
    state.starterDone.store(true);
    std::lock_guard<PlayerMutex> guard(state.playerMutex);
    state.deviceStart = DeviceStart::Refused;
    state.clockWake.notify_all();
  }
}

bool soundOutputWaitUntilSettled() {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(!state.playerMutex.heldByThisThread(),
                  "the start settles only while the program lets the player's lock go");
  PlayerLock lock(state.playerMutex);
  state.playerChanged.wait(lock, [&] { return state.kind != SoundOutputKind::Starting; });
  return state.kind == SoundOutputKind::Device;
}

// Stops the tick, then gives the device back, or pauses it and leaves it to the end of the
// process: a close would wait for a stream that has nothing left to play. A device that hung gets
// no call at all.
void soundOutputClose(SoundDeviceEnd end) {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(!state.playerMutex.heldByThisThread(),
                  "the output closes without the player's lock, which it takes");
  PlayerLock lock(state.playerMutex);
  if (state.kind == SoundOutputKind::Closed) {
    lock.unlock();
    if (std::exchange(state.deviceLeftOpen, false)) {
      closeSoundDevice();
    }
    return;
  }
  playOutLocked(state, lock);
  state.stopClock = true;
  state.clockWake.notify_all();
  const bool deviceIsOurs = state.deviceStart == DeviceStart::Taken && !state.deviceHung;
  lock.unlock();
  if (state.clockThread.joinable()) {
    state.clockThread.join();
  }
  finishDeviceStart(state);
  if (deviceIsOurs) {
    if (end == SoundDeviceEnd::GiveBack) {
      closeSoundDevice();
    } else {
      pauseSoundDevice();
      state.deviceLeftOpen = true;
    }
  }
  lock.lock();
  state.player = nullptr;
  state.kind = SoundOutputKind::Closed;
  state.deviceStart = DeviceStart::Opening;
  state.silentClockRuns = false;
}

void soundOutputSilenceNow() {
  gSoundMuted.store(true);
}

void soundOutputLockPlayer() {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(!state.playerMutex.heldByThisThread(),
                  "a thread that holds the player's lock does not take it again");
  state.playerMutex.lock();
}

void soundOutputUnlockPlayer() {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(state.playerMutex.heldByThisThread(),
                  "only the thread that holds the player's lock lets it go");
  const bool wakeClock = state.silentClockRuns && !state.clockOnWaits;
  state.playerMutex.unlock();
  if (wakeClock) {
    state.clockWake.notify_all();
  }
}

bool soundOutputWaitForPlayerChange() {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(state.playerMutex.heldByThisThread(),
                  "the wait gives up the player's lock, which its caller holds");
  PlayerLock lock(state.playerMutex, std::adopt_lock);
  const std::uint64_t seen = state.playerChanges;
  if (state.clockOnWaits) {
    waitOnSilentClockLocked(state, lock);
  } else {
    // The caller may have started the tick or queued entries under the lock it holds: a silent
    // clock asleep because the tick was idle must look again, or nothing would ever change.
    if (state.silentClockRuns) {
      state.clockWake.notify_all();
    }
    state.playerChanged.wait_for(lock, kLongestPlayerWait,
                                 [&] { return state.playerChanges != seen; });
  }
  const bool changed = state.playerChanges != seen;
  lock.release();  // the caller still holds the lock
  return changed;
}

SoundOutputStatus soundOutputStatus() {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(!state.playerMutex.heldByThisThread(),
                  "the status is read without the player's lock, which it takes");
  std::lock_guard<PlayerMutex> guard(state.playerMutex);
  return SoundOutputStatus{state.kind,
                           state.renderer.sampleRateHz,
                           state.renderer.framesRendered,
                           state.renderer.ticksCounted,
                           state.clockOnWaits,
                           state.deviceHung};
}

}  // namespace varntess::platform
