#include "platform/native/silent_clock.h"

#include <algorithm>

#include "services/assert.h"

namespace varntess::platform {

namespace {

// When the clock must next render: the time of the next tick that may change what a wait on the
// player waits for; none while the tick is idle (then nothing changes until the program touches
// the player).
std::optional<SoundClock::time_point> nextPossibleChange(const SoundOutputState& state) {
  const std::uint32_t ticks = state.player == nullptr ? 0 : ticksUntilPossibleChange(*state.player);
  if (ticks == 0) {
    return std::nullopt;
  }
  return timeOfTick(state.silentOrigin, state.renderer, ticks);
}

// The silent clock sleeps until the next tick that may change what a wait on the player waits
// for, renders up to it in one go, and sleeps again; while the tick is idle it sleeps until the
// program touches the player, whose catch-up brings the rendering up to that moment.
void runSilentClock(SoundOutputState& state, PlayerLock& lock) {
  state.silentClockRuns = true;
  while (!state.stopClock) {
    soundOutputCatchUpPlayer();
    const std::optional<SoundClock::time_point> wakeAt = nextPossibleChange(state);
    if (wakeAt) {
      state.clockWake.wait_until(lock, *wakeAt);
    } else {
      state.clockWake.wait(lock);
    }
  }
  state.silentClockRuns = false;
}

// Watches a playing device until it is lost: by its own notice, or by no call for
// kLongestDeviceSilence while the watcher itself kept running. The watcher looks every
// kDeviceWatchPeriod; a look that comes more than a period late means that this thread did not run
// either (the process was stopped, by SIGSTOP or a terminal's suspend, or the machine held it
// back), and what held it held the device's thread too: the device's silence is then counted from
// that look, not from its last call. So a stopped process keeps its device, whose thread goes on
// where it was once the process continues, and the tick with it; a device whose thread stops while
// the watcher runs is dropped as before.
void watchDevice(SoundOutputState& state, PlayerLock& lock) {
  SoundClock::time_point silentSince = state.lastDeviceCall;
  SoundClock::time_point lookAt = SoundClock::now() + kDeviceWatchPeriod;
  while (!state.stopClock && !state.deviceLost) {
    state.clockWake.wait_until(lock, lookAt, [&] { return state.stopClock || state.deviceLost; });
    if (state.stopClock || state.deviceLost) {
      return;
    }
    const SoundClock::time_point now = SoundClock::now();
    if (now - lookAt > kDeviceWatchPeriod) {
      silentSince = now;
    }
    silentSince = std::max(silentSince, state.lastDeviceCall);
    if (now - silentSince >= kLongestDeviceSilence) {
      state.deviceLost = true;
      state.deviceHung = true;
      return;
    }
    lookAt = now + kDeviceWatchPeriod;
  }
}

}  // namespace

void soundOutputCatchUpPlayer() {
  SoundOutputState& state = soundOutputState();
  VARNTESS_ASSERT(state.playerMutex.heldByThisThread(),
                  "the catch-up runs the tick, which only the player's lock lets run");
  if (!state.silentClockRuns) {
    return;
  }
  const std::uint64_t due =
      framesDueBy(state.silentOrigin, SoundClock::now(), state.renderer.sampleRateHz);
  while (state.renderer.framesRendered < due) {
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(due - state.renderer.framesRendered, state.unheardBlock.size()));
    renderBlockLocked(state, state.unheardBlock.data(), frames, true);
  }
}

void runClockThread() {
  SoundOutputState& state = soundOutputState();
  PlayerLock lock(state.playerMutex);
  const SoundClock::time_point giveUp = SoundClock::now() + kLongestDeviceStart;
  state.clockWake.wait_until(
      lock, giveUp, [&] { return state.stopClock || state.deviceStart != DeviceStart::Opening; });
  if (state.stopClock) {
    return;
  }
  SoundClock::time_point origin = SoundClock::now();
  if (state.kind == SoundOutputKind::Device) {
    watchDevice(state, lock);
    if (state.stopClock) {
      return;
    }
    // The silent clock goes on from the device's frames: its frame 0 is the device's.
    origin = state.deviceOrigin.value_or(SoundClock::now());
  } else {
    // No device, or none in time: the renderer starts here, on the clock.
    startRendererLocked(state, kWantedSampleRateHz);
  }
  state.kind = SoundOutputKind::SilentClock;
  state.silentOrigin = origin;
  state.playerChanged.notify_all();
  runSilentClock(state, lock);
}

void startSilentClockOnWaitsLocked(SoundOutputState& state, int sampleRateHz) {
  startRendererLocked(state, sampleRateHz);
  state.kind = SoundOutputKind::SilentClock;
  state.silentOrigin = SoundClock::now();
  state.silentClockRuns = true;
  state.clockOnWaits = true;
}

void waitOnSilentClockLocked(SoundOutputState& state, PlayerLock& lock) {
  const SoundClock::time_point giveUp = SoundClock::now() + kLongestPlayerWait;
  const std::uint64_t seen = state.playerChanges;
  soundOutputCatchUpPlayer();
  while (state.playerChanges == seen && SoundClock::now() < giveUp) {
    const std::optional<SoundClock::time_point> change = nextPossibleChange(state);
    // Nothing else runs the clock, so nothing wakes this wait early: it sleeps to its time.
    state.playerChanged.wait_until(lock, change ? std::min(*change, giveUp) : giveUp);
    soundOutputCatchUpPlayer();
  }
}

}  // namespace varntess::platform
