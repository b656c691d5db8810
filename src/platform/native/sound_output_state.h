#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/native/silent_clock_time.h"
#include "platform/native/sound_output.h"
#include "services/speaker_renderer.h"
#include "services/tune_player.h"

// What the sound output's threads share, in one place. The threads:
//   program  the run's own thread (the output's open and close, the player's lock and waits)
//   starter  opens the device beside the run (device_start.cpp)
//   clock    waits for the start, watches the device, runs the silent clock (silent_clock.cpp)
//   device   the device's own thread, calling for blocks (device_blocks.cpp)
// Each field says which of them write it. Every field not atomic is read and written only with
// `playerMutex` held; the atomics are also read without it.
namespace varntess::platform {

// The rate asked of the device, and of the silent clock.
inline constexpr int kWantedSampleRateHz = 48'000;
// The device's block: 1024 frames, about 21 ms at 48 kHz. The tick counts rendered samples, so it
// keeps its time whatever the device's buffer.
inline constexpr int kDeviceBlockFrames = 1024;

// How the device start has gone, as the starter decided it.
enum class DeviceStart {
  Opening,  // the starter is still in the device's open (or has not begun)
  Taken,    // the device plays for the output: it is the output's to pause or close at the end
  Refused,  // none came, or it came after the output had gone on without it (and is given back)
};

// The player's lock. Where checks are on (VARNTESS_ASSERTS) it knows which thread holds it, so
// that what must be called with it held, or without it, asserts so: a look at the player without
// the lock races the tick quietly, and a second lock by one thread hangs the run. Its waits go
// through std::condition_variable_any, which lets it go and takes it again by these same calls, so
// the holder stays known across a wait.
class PlayerMutex {
 public:
  void lock() {
    mutex_.lock();
#if defined(VARNTESS_ASSERTS) && VARNTESS_ASSERTS
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
  }
  void unlock() {
#if defined(VARNTESS_ASSERTS) && VARNTESS_ASSERTS
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
#endif
    mutex_.unlock();
  }
  // Whether the calling thread holds the lock. Only for the conditions of VARNTESS_ASSERT: it is
  // defined only where they are checked (elsewhere they are compiled and never evaluated).
  bool heldByThisThread() const;

 private:
  std::mutex mutex_;
#if defined(VARNTESS_ASSERTS) && VARNTESS_ASSERTS
  // Written only by the thread that has just taken the lock or is about to let it go; read by any
  // thread to ask whether it is that thread, which only it can be.
  std::atomic<std::thread::id> owner_{};
#endif
};

#if defined(VARNTESS_ASSERTS) && VARNTESS_ASSERTS
inline bool PlayerMutex::heldByThisThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
#endif

using PlayerLock = std::unique_lock<PlayerMutex>;

struct SoundOutputState {
  PlayerMutex playerMutex;

  // ---- Under playerMutex ----
  TunePlayer* player = nullptr;  // program
  // Rendered by whichever thread runs the tick: device, clock, or program (the catch-up and the
  // waits of a silent clock without a thread of its own). Started by starter or clock.
  SpeakerRenderer renderer;
  SoundOutputKind kind = SoundOutputKind::Closed;  // program; starter (Device); clock (SilentClock)
  DeviceStart deviceStart = DeviceStart::Opening;  // program (reset); starter
  // The device went away: it renders no more, and the silent clock goes on from where it was.
  bool deviceLost = false;  // device (its own notice); clock (no call for too long)
  // It went away by hanging: its thread may never return, so it gets no further call.
  bool deviceHung = false;  // clock
  // The silence still to go at the start of the stream (OpenedSoundDevice::warmUpFrames).
  std::uint64_t warmUpFramesLeft = 0;  // starter; device (counts it down)
  // When the device rendered its first block (the time of its frame 0), and last called for one.
  std::optional<SoundClock::time_point> deviceOrigin;  // device
  SoundClock::time_point lastDeviceCall;               // starter; device
  // When the last sample with sound in it reaches the ear, and how long a rendered sample takes
  // to get there.
  std::optional<SoundClock::time_point> lastSoundHeard;  // device
  SoundClock::duration deviceLatency{};                  // starter
  bool stopClock = false;                                // program
  // The silent clock runs the tick, timed from silentOrigin (the renderer's frame 0).
  bool silentClockRuns = false;         // clock; program (clock on the waits)
  SoundClock::time_point silentOrigin;  // clock; program (clock on the waits, catch-up)
  // When the clock thread, or a catch-up, last looked at the time (silent_clock.cpp).
  SoundClock::time_point lastClockLook;  // clock; program (catch-up)
  // How long the process was held up (stopped) while the device played.
  SoundClock::duration heldUpTime{};  // clock; program (reset)
  // No clock thread could be started: the silent clock runs on the program's lock and waits.
  bool clockOnWaits = false;  // program
  // Whatever the silent clock renders goes here, unheard.
  std::array<float, 4096> unheardBlock{};  // clock; program (catch-up, clock on the waits)
  // Counts the blocks in which the tick took an entry out of the queue, let a foreground call go
  // or went idle: the changes that the waits on the player wait for.
  std::uint64_t playerChanges = 0;  // whichever thread renders

  // Wakes the clock thread: the start settled, the device was lost, the program let go of the
  // player, or the output is closing.
  std::condition_variable_any clockWake;
  // Wakes the player's waits (playerChanges moved, the start settled).
  std::condition_variable_any playerChanged;
  // Wakes the device's first calls, and the end of the run, when deviceStart has been decided;
  // and the end of the run when the fade-out has reached the device.
  std::condition_variable_any deviceNews;

  // ---- Atomic ----
  std::atomic<int> silentBlocks{0};     // whichever thread renders: muted blocks found silent
  std::atomic<bool> starterDone{true};  // starter (its last step); program (before it starts)
  // The device start has been given up on while it still opened: should it ever return, it
  // leaves the device's library as it is, for the end of the process to take away.
  std::atomic<bool> starterAbandoned{false};  // program

  // ---- The program's thread only ----
  std::thread clockThread;
  std::thread starterThread;
  // A device that the end of a run paused and left open, given back at the next open or close.
  bool deviceLeftOpen = false;
};

// The output's one state, for the output's own files. In static storage: it allocates nothing.
SoundOutputState& soundOutputState();

// The sound is muted from the next rendered block on: set by the program and by the signal
// handlers, which touch nothing else of the output.
extern std::atomic<bool> gSoundMuted;

// Renders a block into `out` and runs its ticks, with playerMutex held; `unheard` mutes it
// whatever the player does (the silent clock's scratch block). Wakes the player's waits when the
// tick changed something they wait for, and the end of the run when a muted block came out
// silent. Returns whether the block sounds.
bool renderBlockLocked(SoundOutputState& state, float* out, std::size_t frames, bool unheard);

// Starts the renderer at `sampleRateHz` on the player's tone, with playerMutex held.
void startRendererLocked(SoundOutputState& state, int sampleRateHz);

}  // namespace varntess::platform
