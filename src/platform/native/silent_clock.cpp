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

// The time the process was held up since the clock's last look, noted by a look at `now`: the
// clock thread looks every kClockLookPeriod (and the catch-ups look too), so a look that finds the
// last one more than two periods ago finds that nothing of the output ran meanwhile. The process
// was stopped (SIGSTOP, a terminal's suspend, a debugger) or the machine held it back, and what
// held the clock thread held the device's thread too. The hold began at some point of the period
// after the last look: half a period of it is counted as run.
SoundClock::duration noteClockLook(SoundOutputState& state, SoundClock::time_point now) {
  const SoundClock::duration sinceLast = now - state.lastClockLook;
  state.lastClockLook = std::max(state.lastClockLook, now);
  if (sinceLast <= 2 * kClockLookPeriod) {
    return SoundClock::duration::zero();
  }
  return sinceLast - (kClockLookPeriod / 2);
}

// The silent clock sleeps until the next tick that may change what a wait on the player waits
// for, or its next look, renders up to then in one go, and sleeps again; while the tick is idle
// only its looks wake it, and the program's catch-up brings the rendering up to its own moment.
void runSilentClock(SoundOutputState& state, PlayerLock& lock) {
  state.silentClockRuns = true;
  while (!state.stopClock) {
    soundOutputCatchUpPlayer();
    const std::optional<SoundClock::time_point> change = nextPossibleChange(state);
    const SoundClock::time_point lookAt = state.lastClockLook + kClockLookPeriod;
    state.clockWake.wait_until(lock, change ? std::min(*change, lookAt) : lookAt);
  }
  state.silentClockRuns = false;
}

// Watches a playing device until it is lost: by its own notice, or by no call for
// kLongestDeviceSilence while the watcher itself kept running. After a hold of the whole process
// the device's silence is counted afresh from the look that found it: a stopped process keeps its
// device, whose thread goes on where it was once the process continues, and the tick with it; a
// device whose thread stops while the watcher runs is dropped. The holds are summed, for a
// silent clock that takes over from the device.
void watchDevice(SoundOutputState& state, PlayerLock& lock) {
  SoundClock::time_point silentSince = state.lastDeviceCall;
  while (!state.stopClock && !state.deviceLost) {
    state.clockWake.wait_until(lock, state.lastClockLook + kClockLookPeriod,
                               [&] { return state.stopClock || state.deviceLost; });
    if (state.stopClock || state.deviceLost) {
      return;
    }
    const SoundClock::time_point now = SoundClock::now();
    const SoundClock::duration heldUp = noteClockLook(state, now);
    if (heldUp > SoundClock::duration::zero()) {
      state.heldUpTime += heldUp;
      silentSince = now;
    }
    silentSince = std::max(silentSince, state.lastDeviceCall);
    if (now - silentSince >= kLongestDeviceSilence) {
      state.deviceLost = true;
      state.deviceHung = true;
    }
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
  const SoundClock::time_point now = SoundClock::now();
  // The time of a hold is taken out of the clock's timeline, as a device's stops with the process:
  // the tick goes on where it was. Without a clock thread nothing looks while the program works,
  // and the timeline is kept as it is.
  if (!state.clockOnWaits) {
    state.silentOrigin += noteClockLook(state, now);
  }
  const std::uint64_t due = framesDueBy(state.silentOrigin, now, state.renderer.sampleRateHz);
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
  state.lastClockLook = origin;
  if (state.kind == SoundOutputKind::Device) {
    watchDevice(state, lock);
    if (state.stopClock) {
      return;
    }
    // The silent clock goes on from the device's frames: its frame 0 is the device's, later by
    // the holds of the process while the device played (which held the device too).
    origin = state.deviceOrigin.value_or(SoundClock::now()) + state.heldUpTime;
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
