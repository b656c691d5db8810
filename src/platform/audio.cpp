#include "platform/audio.h"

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

#include "services/tune_player.h"

namespace varntess::platform {

namespace {

constexpr int kWantedSampleRate_hz = 48'000;
constexpr int kDeviceBlock_frames = 256;  // about 5 ms at 48 kHz
constexpr double kToneAmplitude = 0.3;
// Harmonics above this are left out: inaudible, and far enough below half the sample rate that
// nothing folds back.
constexpr double kHighestHarmonic_hz = 20'000.0;
constexpr double kHighestHarmonicShareOfRate = 0.45;
// The speaker is faded in and out over this time, well under a tick, so that it never clicks.
constexpr double kFade_seconds = 0.0005;
constexpr int kMostOddHarmonics = 600;
// The longest of the player's waits between two looks: they normally end when the tick changes
// something they wait for, and this bounds them should a change be missed.
constexpr std::chrono::milliseconds kLongestPlayerWait{20};
constexpr std::chrono::milliseconds kLongestFadeWait{100};
constexpr int kSilentBlocksBeforeClose = 2;

// 1/k for the odd harmonics k = 1, 3, 5, ...
const std::array<double, kMostOddHarmonics> kOddReciprocals = [] {
  std::array<double, kMostOddHarmonics> reciprocals{};
  for (std::size_t i = 0; i < reciprocals.size(); ++i) {
    reciprocals[i] = 1.0 / static_cast<double>((2 * i) + 1);
  }
  return reciprocals;
}();

// The speaker's square wave, band-limited: the Fourier series of a square wave cut off below
// the highest harmonic, 4/pi * sum of sin(k * theta) / k over odd k. The sines of the odd
// multiples come from the recurrence sin((k + 2) theta) = 2 cos(2 theta) sin(k theta) -
// sin((k - 2) theta), so a sample costs two library calls and one multiply-add per harmonic.
double bandLimitedSquare(double phase_cycles, int odd_harmonic_count) {
  const double theta = 2.0 * std::numbers::pi * phase_cycles;
  const double first = std::sin(theta);
  const double twice_cos_2theta = 2.0 * std::cos(2.0 * theta);
  double before = -first;  // sin(-theta)
  double current = first;
  double sum = first;
  for (int i = 1; i < odd_harmonic_count; ++i) {
    const double next = (twice_cos_2theta * current) - before;
    sum += next * kOddReciprocals[static_cast<std::size_t>(i)];
    before = current;
    current = next;
  }
  return (4.0 / std::numbers::pi) * sum;
}

// What the callback (or the silent clock) keeps from one sample to the next. Guarded by
// gPlayerMutex together with the player.
struct ToneRenderer {
  int sample_rate_hz = kWantedSampleRate_hz;
  // Timer cycles times the sample rate: each sample adds 1,193,180, and a tick falls due whenever
  // 2048 * rate has been reached, so the tick keeps to the timer's clock exactly.
  std::int64_t tick_accumulator = 0;
  std::uint16_t requested_divisor = kSilentDivisor;
  int requested_harmonics = 0;
  std::uint16_t divisor = kSilentDivisor;  // what is being rendered
  int odd_harmonics = 0;
  double phase_cycles = 0.0;
  double phase_step_cycles = 0.0;
  double gain = 0.0;
  double fade_step = 1.0;
  std::uint64_t frames_rendered = 0;
  std::uint64_t ticks_counted = 0;
};

std::mutex gPlayerMutex;
TunePlayer* gPlayer = nullptr;
ToneRenderer gRenderer;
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

std::int64_t tickPeriodUnits(const ToneRenderer& renderer) {
  return static_cast<std::int64_t>(kTickPeriod_cycles) * renderer.sample_rate_hz;
}

int oddHarmonicsFor(std::uint16_t divisor, int sample_rate_hz) {
  const double highest_hz =
      std::min(kHighestHarmonic_hz, kHighestHarmonicShareOfRate * sample_rate_hz);
  const double frequency_hz = static_cast<double>(kTimerClock_hz) / divisor;
  const int highest_multiple = static_cast<int>(highest_hz / frequency_hz);
  return std::min((highest_multiple + 1) / 2, kMostOddHarmonics);
}

void renderFrom(ToneRenderer& renderer, std::uint16_t divisor) {
  renderer.divisor = divisor;
  renderer.odd_harmonics = renderer.requested_harmonics;
  renderer.phase_step_cycles = static_cast<double>(kTimerClock_hz) /
                               (static_cast<double>(divisor) * renderer.sample_rate_hz);
}

// Samples until the next tick falls due, counting the sample it falls on.
std::size_t framesUntilNextTick(const ToneRenderer& renderer) {
  const std::int64_t missing = tickPeriodUnits(renderer) - renderer.tick_accumulator;
  return static_cast<std::size_t>((missing + kTimerClock_hz - 1) / kTimerClock_hz);
}

// Renders `frames` mono samples and runs every tick that falls due among them, a tick before the
// sample it falls on. A change of pitch keeps the phase; switching on or off fades; the silent
// divisor (and any tone above the highest harmonic) is rendered as silence.
void renderAndTick(ToneRenderer& renderer, TunePlayer& player, float* out, std::size_t frames) {
  const std::int64_t period = tickPeriodUnits(renderer);
  const bool muted = gMuted.load(std::memory_order_relaxed);
  bool all_silent = true;
  for (std::size_t i = 0; i < frames; ++i) {
    renderer.tick_accumulator += kTimerClock_hz;
    if (renderer.tick_accumulator >= period) {
      renderer.tick_accumulator -= period;
      ++renderer.ticks_counted;
      playerTick(player);
    }
    if (player.soundingDivisor != renderer.requested_divisor) {
      renderer.requested_divisor = player.soundingDivisor;
      renderer.requested_harmonics =
          oddHarmonicsFor(renderer.requested_divisor, renderer.sample_rate_hz);
    }
    const bool audible = player.speakerOn && !muted && renderer.requested_harmonics > 0;
    if (audible) {
      if (renderer.divisor != renderer.requested_divisor) {
        if (renderer.gain == 0.0) {
          renderer.phase_cycles = 0.0;
        }
        renderFrom(renderer, renderer.requested_divisor);
      }
      renderer.gain = std::min(1.0, renderer.gain + renderer.fade_step);
    } else {
      // Fade out on the pitch that was sounding; take up the new one once silent.
      renderer.gain = std::max(0.0, renderer.gain - renderer.fade_step);
      if (renderer.gain == 0.0 && renderer.divisor != renderer.requested_divisor) {
        renderFrom(renderer, renderer.requested_divisor);
      }
    }
    float sample = 0.0f;
    if (renderer.gain > 0.0) {
      all_silent = false;
      sample = static_cast<float>(renderer.gain * kToneAmplitude *
                                  bandLimitedSquare(renderer.phase_cycles, renderer.odd_harmonics));
    }
    out[i] = sample;
    renderer.phase_cycles += renderer.phase_step_cycles;
    if (renderer.phase_cycles >= 1.0) {
      renderer.phase_cycles -= 1.0;
    }
  }
  renderer.frames_rendered += frames;
  if (muted && all_silent) {
    gSilentBlocks.fetch_add(1, std::memory_order_relaxed);
  }
}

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
      const std::size_t queued_before = gPlayer->noteQueue.bytesInUse;
      const bool released_before = gPlayer->foregroundReleased;
      const bool running_before = gPlayer->tickRunning;
      renderAndTick(gRenderer, *gPlayer, out, frames);
      changed = gPlayer->noteQueue.bytesInUse != queued_before ||
                gPlayer->foregroundReleased != released_before ||
                gPlayer->tickRunning != running_before;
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

void fillDeviceBlock(void* /*unused*/, Uint8* stream, int length_bytes) {
  renderTimed(reinterpret_cast<float*>(stream),
              static_cast<std::size_t>(length_bytes) / sizeof(float));
}

// The time of sample `frame` after `origin`, without the overflow of frame * 10^9.
std::chrono::steady_clock::time_point timeOfFrame(std::chrono::steady_clock::time_point origin,
                                                  std::uint64_t frame, int sample_rate_hz) {
  const auto rate = static_cast<std::uint64_t>(sample_rate_hz);
  const std::uint64_t whole_seconds = frame / rate;
  const std::uint64_t rest_frames = frame % rate;
  return origin + std::chrono::seconds(whole_seconds) +
         std::chrono::nanoseconds((rest_frames * 1'000'000'000u) / rate);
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
    int sample_rate_hz = 0;
    {
      std::lock_guard<std::mutex> guard(gPlayerMutex);
      frames = std::min(framesUntilNextTick(gRenderer), scratch.size());
      sample_rate_hz = gRenderer.sample_rate_hz;
    }
    std::this_thread::sleep_until(timeOfFrame(origin, frame + frames - 1, sample_rate_hz));
    renderTimed(scratch.data(), frames);
    frame += frames;
  }
}

void startRenderer(TunePlayer& player, int sample_rate_hz) {
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  gPlayer = &player;
  gRenderer = ToneRenderer{};
  gRenderer.sample_rate_hz = sample_rate_hz;
  gRenderer.fade_step = 1.0 / std::max(1.0, kFade_seconds * sample_rate_hz);
  gRenderer.requested_divisor = player.soundingDivisor;
  gRenderer.requested_harmonics = oddHarmonicsFor(player.soundingDivisor, sample_rate_hz);
  renderFrom(gRenderer, player.soundingDivisor);
}

// The sound libraries say on standard error what they could not find (no sound card, no sound
// server). That is no concern of the user's and would land in the report whenever standard error
// goes along with standard output, so their start and end run with standard error on /dev/null.
struct QuietErrorOutput {
  int saved_fd = -1;
  QuietErrorOutput() {
    std::fflush(stderr);
    saved_fd = ::dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDERR_FILENO);
      ::close(null_fd);
    }
  }
  ~QuietErrorOutput() {
    if (saved_fd >= 0) {
      ::dup2(saved_fd, STDERR_FILENO);
      ::close(saved_fd);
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
  wanted.freq = kWantedSampleRate_hz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kDeviceBlock_frames;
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
  startRenderer(player, kWantedSampleRate_hz);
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
    const auto give_up = std::chrono::steady_clock::now() + kLongestFadeWait;
    while (gSilentBlocks.load() < kSilentBlocksBeforeClose &&
           std::chrono::steady_clock::now() < give_up) {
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
  return SoundOutputStatus{gKind, gRenderer.sample_rate_hz, gRenderer.frames_rendered,
                           gRenderer.ticks_counted,
                           static_cast<double>(gRenderNanoseconds.load()) / 1e9};
}

}  // namespace varntess::platform
