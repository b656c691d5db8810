/*
 * Keeps a player ticking in real time with no sound heard, by rendering muted samples up to the
 * number that the steady clock says are due. The clock thread sleeps until the sample that
 * completes the next tick of interest. A caller that takes the player's lock catches the rendering
 * up itself, so both sides share one renderer, one origin and one mutex. Start comes before the
 * lock, wait and unlock calls, and close joins the thread.
 */
#include "platform/windows/silent_sound_output.h"

#include <windows.h>
//
#include <timeapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "services/speaker_renderer.h"
#include "services/tune_player.h"

namespace varntess::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleRateHz = 48'000;
constexpr std::chrono::milliseconds kLongestPlayerWait{250};

// Guarded by gPlayerMutex.
std::mutex gPlayerMutex;
TunePlayer* gPlayer = nullptr;
SpeakerRenderer gRenderer;
Clock::time_point gOrigin;
bool gRunning = false;
bool gStopClock = false;
std::uint64_t gPlayerChanges = 0;
std::condition_variable gClockWake;
std::condition_variable gPlayerChanged;
std::thread gClock;

// Whole seconds are split off so that the product with 1'000'000'000 stays small however long the
// run. Frame 72000 gives 1 s plus 24000 frames, which is 500 ms.
Clock::time_point timeOfFrame(std::uint64_t frame) {
  const auto rate = static_cast<std::uint64_t>(kSampleRateHz);
  return gOrigin + std::chrono::seconds(frame / rate) +
         std::chrono::nanoseconds(((frame % rate) * 1'000'000'000u) / rate);
}

std::uint64_t framesDueBy(Clock::time_point now) {
  if (now < gOrigin) {
    return 0;
  }
  const auto rate = static_cast<std::uint64_t>(kSampleRateHz);
  const auto elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - gOrigin).count());
  // The 1 counts frame 0, due at the origin itself: after 1 ms, 48 + 1 = 49 frames are due.
  return ((elapsed / 1'000'000'000u) * rate) +
         (((elapsed % 1'000'000'000u) * rate) / 1'000'000'000u) + 1;
}

// Renders, muted, every sample due by now, so that the player is in the state of this moment.
void renderDueFrames() {
  static std::array<float, 4096> scratch{};
  const std::uint64_t due = framesDueBy(Clock::now());
  while (gPlayer != nullptr && gRenderer.framesRendered < due) {
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(due - gRenderer.framesRendered, scratch.size()));
    if (renderAndTick(gRenderer, *gPlayer, scratch.data(), frames, true).playerChanged) {
      ++gPlayerChanges;
      gPlayerChanged.notify_all();
    }
  }
}

// Sleeps until the next tick that may change what a wait on the player waits for; while the tick
// is idle, until the program touches the player.
void runClock() {
  std::unique_lock<std::mutex> lock(gPlayerMutex);
  while (!gStopClock) {
    renderDueFrames();
    const std::uint32_t ticks = ticksUntilPossibleChange(*gPlayer);
    if (ticks == 0) {
      gClockWake.wait(lock);
      continue;
    }
    // Index of the frame that completes the tick: with 1000 rendered and 500 to go, it is frame
    // 1499.
    const std::uint64_t lastFrame =
        gRenderer.framesRendered + framesUntilTick(gRenderer, ticks) - 1;
    gClockWake.wait_until(lock, timeOfFrame(lastFrame));
  }
}

}  // namespace

void startSilentSoundOutput(TunePlayer& player) {
  // A clock still running must be joined first, since assigning to a joinable std::thread ends the
  // program.
  closeSilentSoundOutput();
  ::timeBeginPeriod(1);
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  gPlayer = &player;
  gRenderer = startSpeakerRenderer(kSampleRateHz, player);
  gOrigin = Clock::now();
  gStopClock = false;
  gRunning = true;
  gClock = std::thread(runClock);
}

void closeSilentSoundOutput() {
  {
    std::lock_guard<std::mutex> guard(gPlayerMutex);
    if (!gRunning) {
      return;
    }
    gStopClock = true;
    gClockWake.notify_all();
  }
  // Joined with the mutex free, because the clock must retake it to leave its wait. The player is
  // cleared only afterwards, as the clock dereferences it.
  gClock.join();
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  gRunning = false;
  gPlayer = nullptr;
  ::timeEndPeriod(1);
}

void lockSilentPlayer() {
  gPlayerMutex.lock();
  if (gRunning) {
    renderDueFrames();
  }
}

void unlockSilentPlayer() {
  gPlayerMutex.unlock();
  gClockWake.notify_all();
}

void waitForSilentPlayerChange() {
  // Adopts the lock the caller already holds; the release at the end leaves it held on return.
  std::unique_lock<std::mutex> guard(gPlayerMutex, std::adopt_lock);
  gClockWake.notify_all();  // the caller may have started the tick or queued entries
  const std::uint64_t seen = gPlayerChanges;
  gPlayerChanged.wait_for(guard, kLongestPlayerWait, [seen] { return gPlayerChanges != seen; });
  guard.release();
}

}  // namespace varntess::platform
