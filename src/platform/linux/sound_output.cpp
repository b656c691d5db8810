#include "platform/linux/sound_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numbers>
#include <thread>

#include "services/speaker_renderer.h"
#include "services/tune_player.h"

namespace varntess::platform {

namespace {

constexpr int kWantedSampleRateHz = 48'000;
constexpr int kDeviceBlockFrames = 256;  // about 5 ms at 48 kHz
// The longest of the player's waits between two looks: they normally end when the tick changes
// something they wait for, and this bounds them should a change be missed.
constexpr std::chrono::milliseconds kLongestPlayerWait{20};
constexpr std::chrono::milliseconds kLongestFadeWait{100};
constexpr int kSilentBlocksBeforeClose = 2;

std::mutex gPlayerMutex;
TunePlayer* gPlayer = nullptr;
SpeakerRenderer gRenderer;
SoundOutputKind gKind = SoundOutputKind::Closed;
bool gSdlStarted = false;
SDL_AudioDeviceID gDevice = 0;
std::thread gSilentClock;
std::atomic<bool> gStopClock{false};
// Shuts SDL's audio down after a device failed to open. That waits for the library's device-watch
// thread, which sleeps 100 ms at a time, so it runs beside the program rather than delaying the
// start of the run.
std::thread gSdlQuitter;
// Counts, under gPlayerMutex, the blocks in which the tick took an entry out of the queue, let a
// foreground call go or went idle: the changes that waits on the player wait for.
std::uint64_t gPlayerChanges = 0;
std::condition_variable gPlayerChanged;
std::atomic<bool> gMuted{false};
std::atomic<int> gSilentBlocks{0};
std::atomic<std::int64_t> gRenderNanoseconds{0};
static_assert(std::atomic<bool>::is_always_lock_free, "silenceSoundNow must not lock");

std::int64_t threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000) + now.tv_nsec;
}

void renderTimed(float* out, std::size_t frames) {
  const std::int64_t started = threadCpuNanoseconds();
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(gPlayerMutex);
    if (gPlayer != nullptr) {
      const bool muted = gMuted.load(std::memory_order_relaxed);
      const RenderedBlock block = renderAndTick(gRenderer, *gPlayer, out, frames, muted);
      changed = block.playerChanged;
      if (muted && block.silent) {
        gSilentBlocks.fetch_add(1, std::memory_order_relaxed);
      }
    } else {
      std::fill(out, out + frames, 0.0f);
    }
    if (changed) {
      ++gPlayerChanges;
    }
  }
  if (changed) {
    gPlayerChanged.notify_all();
  }
  gRenderNanoseconds.fetch_add(threadCpuNanoseconds() - started, std::memory_order_relaxed);
}

void fillDeviceBlock(void* /*unused*/, Uint8* stream, int lengthBytes) {
  renderTimed(reinterpret_cast<float*>(stream),
              static_cast<std::size_t>(lengthBytes) / sizeof(float));
}

// The time of sample `frame` after `origin`, without the overflow of frame * 10^9.
std::chrono::steady_clock::time_point timeOfFrame(std::chrono::steady_clock::time_point origin,
                                                  std::uint64_t frame, int sampleRateHz) {
  const auto rate = static_cast<std::uint64_t>(sampleRateHz);
  const std::uint64_t wholeSeconds = frame / rate;
  const std::uint64_t restFrames = frame % rate;
  return origin + std::chrono::seconds(wholeSeconds) +
         std::chrono::nanoseconds((restFrames * 1'000'000'000u) / rate);
}

// Without a device: the same rendering, into a scratch block that nobody hears, one tick's worth
// at a time, each block started at the moment of its last sample, so that the tick keeps to
// absolute time and no lateness adds up.
void runSilentClock() {
  std::array<float, 512> scratch{};
  const auto origin = std::chrono::steady_clock::now();
  std::uint64_t frame = 0;
  while (!gStopClock.load()) {
    std::size_t frames = 0;
    int sampleRateHz = 0;
    {
      std::lock_guard<std::mutex> guard(gPlayerMutex);
      frames = std::min(framesUntilNextTick(gRenderer), scratch.size());
      sampleRateHz = gRenderer.sampleRateHz;
    }
    std::this_thread::sleep_until(timeOfFrame(origin, frame + frames - 1, sampleRateHz));
    renderTimed(scratch.data(), frames);
    frame += frames;
  }
}

void startRenderer(TunePlayer& player, int sampleRateHz) {
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  gPlayer = &player;
  gRenderer = startSpeakerRenderer(sampleRateHz, player);
}

// The sound libraries say on standard error what they could not find (no sound card, no sound
// server). That is no concern of the user's and would land in the report whenever standard error
// goes along with standard output, so their start and end run with standard error on /dev/null.
struct QuietErrorOutput {
  int savedFd = -1;
  QuietErrorOutput() {
    std::fflush(stderr);
    savedFd = ::dup(STDERR_FILENO);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nullFd >= 0) {
      ::dup2(nullFd, STDERR_FILENO);
      ::close(nullFd);
    }
  }
  ~QuietErrorOutput() {
    if (savedFd >= 0) {
      ::dup2(savedFd, STDERR_FILENO);
      ::close(savedFd);
    }
  }
  QuietErrorOutput(const QuietErrorOutput&) = delete;
  QuietErrorOutput& operator=(const QuietErrorOutput&) = delete;
};

void quitSdlQuietly() {
  const QuietErrorOutput quiet;
  SDL_Quit();
}

bool openSoundDevice(TunePlayer& player) {
  const QuietErrorOutput quiet;
  // SDL's own SIGINT and SIGTERM handlers would keep the process alive with the terminal raw.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    return false;
  }
  gSdlStarted = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  // The dummy driver paces by whole-millisecond relative sleeps and drifts: the silent clock
  // keeps better time.
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kWantedSampleRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kDeviceBlockFrames;
  wanted.callback = fillDeviceBlock;
  SDL_AudioSpec obtained{};
  // The device opens paused, so the renderer can learn its rate before the first block.
  gDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (gDevice == 0) {
    return false;
  }
  startRenderer(player, obtained.freq);
  SDL_PauseAudioDevice(gDevice, 0);
  return true;
}

void finishSdlQuit() {
  if (gSdlQuitter.joinable()) {
    gSdlQuitter.join();
  }
}

}  // namespace

bool openSoundOutput(TunePlayer& player) {
  closeSoundOutput();
  finishSdlQuit();
  gMuted.store(false);
  gSilentBlocks.store(0);
  gRenderNanoseconds.store(0);
  if (openSoundDevice(player)) {
    gKind = SoundOutputKind::Device;
    return true;
  }
  if (gSdlStarted) {
    gSdlQuitter = std::thread(quitSdlQuietly);
    gSdlStarted = false;
  }
  startRenderer(player, kWantedSampleRateHz);
  gStopClock.store(false);
  gSilentClock = std::thread(runSilentClock);
  gKind = SoundOutputKind::SilentClock;
  return false;
}

void closeSoundOutput() {
  if (gKind == SoundOutputKind::Closed) {
    return;
  }
  gMuted.store(true);
  if (gKind == SoundOutputKind::Device) {
    // Let the fade and a little silence reach the device, so that closing it cuts nothing.
    const auto giveUp = std::chrono::steady_clock::now() + kLongestFadeWait;
    while (gSilentBlocks.load() < kSilentBlocksBeforeClose &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const QuietErrorOutput quiet;
    SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
  } else {
    gStopClock.store(true);
    gSilentClock.join();
  }
  if (gSdlStarted) {
    quitSdlQuietly();
    gSdlStarted = false;
  }
  finishSdlQuit();
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  gPlayer = nullptr;
  gKind = SoundOutputKind::Closed;
}

void silenceSoundNow() {
  gMuted.store(true);
}

void lockPlayer() {
  gPlayerMutex.lock();
}

void unlockPlayer() {
  gPlayerMutex.unlock();
}

void waitForPlayerChange() {
  std::unique_lock<std::mutex> guard(gPlayerMutex, std::adopt_lock);
  const std::uint64_t seen = gPlayerChanges;
  gPlayerChanged.wait_for(guard, kLongestPlayerWait, [seen] { return gPlayerChanges != seen; });
  guard.release();  // the caller still holds the lock
}

SoundOutputStatus soundOutputStatus() {
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  return SoundOutputStatus{gKind, gRenderer.sampleRateHz, gRenderer.framesRendered,
                           gRenderer.ticksCounted,
                           static_cast<double>(gRenderNanoseconds.load()) / 1e9};
}

}  // namespace varntess::platform
