#include "platform/linux/sound_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "platform/linux/sdl_library.h"
#include "services/speaker_renderer.h"
#include "services/tune_player.h"

namespace varntess::platform {

namespace {

constexpr int kWantedSampleRateHz = 48'000;
// The device's block: 1024 frames, about 21 ms at 48 kHz. SDL's PulseAudio driver asks the
// server for a buffer of one block, unless the client library is told a latency: with 5 ms (256
// frames) the server missed some of its deadlines even on an idle machine, leaving holes in the
// tones; with 21 ms it keeps up on an idle machine but not on a busy one. So the server is asked
// for 80 ms, unless the user's environment asks for another latency; ALSA, without a server,
// keeps two blocks. The sound is heard that much after it is rendered; the tick counts rendered
// samples, so it keeps its time whatever the buffer.
constexpr int kDeviceBlockFrames = 1024;
constexpr const char* kSoundServerLatencyMs = "80";
// The longest of the player's waits between two looks: they normally end when the tick changes
// something they wait for, and this bounds them should a change be missed.
constexpr std::chrono::milliseconds kLongestPlayerWait{250};
constexpr std::chrono::milliseconds kLongestFadeWait{100};
// Without a sound server (ALSA) a block is heard within two blocks of its rendering.
constexpr int kDeviceLatencyBlocks = 2;
// What the end of the run waits beyond the device's latency, so that the fade is surely heard.
constexpr std::chrono::milliseconds kPlayOutMargin{5};
// The tick holds still while the device starts, at most this long (a device through a sound
// server opens in 3-7 ms, but a machine under heavy load can take far longer); a sound server that
// has not given a device by then is taken for none, and the run goes on with the silent clock,
// a fifth of a second late at most.
constexpr std::chrono::milliseconds kLongestDeviceStart{200};
// A playing device calls for a block every 21 ms; one that has not called for this long has
// stopped (a sound server that hangs), and the silent clock takes over.
constexpr std::chrono::milliseconds kLongestDeviceSilence{500};
// How long the end of the run waits for a device start that is still under way.
constexpr std::chrono::milliseconds kLongestStarterWait{300};

using Clock = std::chrono::steady_clock;

// Everything below is guarded by gPlayerMutex unless it is atomic.
std::mutex gPlayerMutex;
TunePlayer* gPlayer = nullptr;
SpeakerRenderer gRenderer;
SoundOutputKind gKind = SoundOutputKind::Closed;
// Written before the device plays; read by its callback.
std::atomic<SDL_AudioDeviceID> gDevice{0};
// A device that the end of a run paused and left open.
std::atomic<SDL_AudioDeviceID> gLeftDevice{0};
// The device start has ended without a device.
bool gStartFailed = false;
// The device went away: it renders no more, and the silent clock goes on from where it was.
bool gDeviceLost = false;
// It went away by hanging, not by SDL's notice: its audio thread may never return, so it is not
// closed, and SDL is not shut down.
bool gDeviceHung = false;
// A sound server's stream starts with a buffer's worth of silence before the tick runs: a server
// that has to wait for its client at the very start of a stream (a busy machine) drops what it
// was late for (18-48 ms of the first tone has been seen lost without it), and that is then
// silence rather than the start of the first tone.
std::uint64_t gWarmUpFramesLeft = 0;
// When the device rendered its first block (the time of its frame 0), and last called for one.
std::optional<Clock::time_point> gDeviceOrigin;
Clock::time_point gLastDeviceCall;
// When the last sample with sound in it reaches the ear, and how long a rendered sample takes to
// get there.
std::optional<Clock::time_point> gLastSoundHeard;
Clock::duration gDeviceLatency{};
// Wakes the clock thread: the start settled, the device was lost, the program let go of the
// player, or the output is closing.
std::condition_variable gClockWake;
bool gStopClock = false;
// The silent clock runs the tick, timed from this origin.
bool gSilentClockRuns = false;
Clock::time_point gSilentOrigin;
// Wakes the end of the run when the fade-out has reached the device.
std::condition_variable gFadeDone;
// The clock thread waits for the device start, then watches the device, and runs the silent
// clock whenever there is no device to run the tick.
std::thread gClock;
// Starts SDL and opens the device beside the run; when it finishes too late, or the output has
// closed meanwhile, it gives the device back itself.
std::thread gStarter;
std::atomic<bool> gStarterDone{true};
// Set when the end of the run stopped waiting for a start that hangs: should it ever return, it
// leaves SDL as it is, for the end of the process to take away.
std::atomic<bool> gStarterAbandoned{false};
bool gSdlStarted = false;
// The sound library's functions, once the device start has loaded it.
std::atomic<const SdlLibrary*> gSdl{nullptr};
// Counts, under gPlayerMutex, the blocks in which the tick took an entry out of the queue, let a
// foreground call go or went idle: the changes that waits on the player wait for.
std::uint64_t gPlayerChanges = 0;
std::condition_variable gPlayerChanged;
std::atomic<bool> gMuted{false};
std::atomic<int> gSilentBlocks{0};
static_assert(std::atomic<bool>::is_always_lock_free, "silenceSoundNow must not lock");

// Renders a block and runs its ticks; called with gPlayerMutex held. Wakes the player's waits
// when the tick changed something they wait for. Returns whether the block sounds.
bool renderLocked(float* out, std::size_t frames, bool unheard) {
  if (gPlayer == nullptr) {
    std::fill(out, out + frames, 0.0f);
    return false;
  }
  const bool muted = unheard || gMuted.load(std::memory_order_relaxed);
  const RenderedBlock block = renderAndTick(gRenderer, *gPlayer, out, frames, muted);
  if (muted && block.silent && gSilentBlocks.fetch_add(1) == 0) {
    gFadeDone.notify_all();
  }
  if (block.playerChanged) {
    ++gPlayerChanges;
    gPlayerChanged.notify_all();
  }
  return !block.silent;
}

// The time of sample `frame` after `origin`, without the overflow of frame * 10^9.
Clock::time_point timeOfFrame(Clock::time_point origin, std::uint64_t frame, int sampleRateHz) {
  const auto rate = static_cast<std::uint64_t>(sampleRateHz);
  const std::uint64_t wholeSeconds = frame / rate;
  const std::uint64_t restFrames = frame % rate;
  return origin + std::chrono::seconds(wholeSeconds) +
         std::chrono::nanoseconds((restFrames * 1'000'000'000u) / rate);
}

// The device's callback. A device that SDL has found gone is still called, paced only by SDL's
// own delays: its blocks are silence, and the silent clock is told to take over.
void fillDeviceBlock(void* /*unused*/, Uint8* stream, int lengthBytes) {
  auto* out = reinterpret_cast<float*>(stream);
  const auto frames = static_cast<std::size_t>(lengthBytes) / sizeof(float);
  const bool playing = gSdl.load()->getAudioDeviceStatus(gDevice) == SDL_AUDIO_PLAYING;
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  if (!playing && !gDeviceLost) {
    gDeviceLost = true;
    gClockWake.notify_all();
  }
  if (gDeviceLost) {
    std::fill(out, out + frames, 0.0f);
    return;
  }
  const Clock::time_point now = Clock::now();
  gLastDeviceCall = now;
  if (gWarmUpFramesLeft > 0) {
    std::fill(out, out + frames, 0.0f);
    gWarmUpFramesLeft -= std::min<std::uint64_t>(gWarmUpFramesLeft, frames);
    return;
  }
  if (!gDeviceOrigin) {
    gDeviceOrigin = now;
  }
  if (renderLocked(out, frames, false)) {
    std::size_t sounding = frames;
    while (sounding > 0 && out[sounding - 1] == 0.0f) {
      --sounding;
    }
    gLastSoundHeard = timeOfFrame(now + gDeviceLatency, sounding, gRenderer.sampleRateHz);
  }
}

// The frames due by `now`: those whose time after `origin` has come.
std::uint64_t framesDueBy(Clock::time_point origin, Clock::time_point now, int sampleRateHz) {
  if (now < origin) {
    return 0;
  }
  const auto rate = static_cast<std::uint64_t>(sampleRateHz);
  const auto elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin).count());
  return ((elapsed / 1'000'000'000u) * rate) +
         (((elapsed % 1'000'000'000u) * rate) / 1'000'000'000u) + 1;
}

// Without a device the same rendering and ticks run, muted, into a scratch block that nobody
// hears: the tick keeps to absolute time, counted from gSilentOrigin, the time of the renderer's
// frame 0 (after a lost device: of the device's frame 0). Every sample due by now is rendered,
// so the player's state is that of this moment. Called with gPlayerMutex held.
void renderDueFrames() {
  static std::array<float, 4096> scratch{};
  const std::uint64_t due = framesDueBy(gSilentOrigin, Clock::now(), gRenderer.sampleRateHz);
  while (gRenderer.framesRendered < due) {
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(due - gRenderer.framesRendered, scratch.size()));
    renderLocked(scratch.data(), frames, true);
  }
}

// The silent clock sleeps until the next tick that may change what a wait on the player waits
// for, renders up to it in one go, and sleeps again; while the tick is idle it sleeps until the
// program touches the player, whose lock first brings the rendering up to that moment.
void runSilentClock(std::unique_lock<std::mutex>& lock) {
  gSilentClockRuns = true;
  while (!gStopClock) {
    renderDueFrames();
    const std::uint32_t ticks = gPlayer == nullptr ? 0 : ticksUntilPossibleChange(*gPlayer);
    if (ticks == 0) {
      gClockWake.wait(lock);
      continue;
    }
    const std::uint64_t lastFrame =
        gRenderer.framesRendered + framesUntilTick(gRenderer, ticks) - 1;
    gClockWake.wait_until(lock, timeOfFrame(gSilentOrigin, lastFrame, gRenderer.sampleRateHz));
  }
  gSilentClockRuns = false;
}

void startRendererLocked(TunePlayer& player, int sampleRateHz) {
  gPlayer = &player;
  gRenderer = startSpeakerRenderer(sampleRateHz, player);
}

// Waits, with gPlayerMutex held, for the device start to settle; then watches the device until it
// is lost; and runs the silent clock from then on, or at once when no device came.
void runClock() {
  std::unique_lock<std::mutex> lock(gPlayerMutex);
  const Clock::time_point giveUp = Clock::now() + kLongestDeviceStart;
  gClockWake.wait_until(lock, giveUp, [] {
    return gStopClock || gStartFailed || gKind != SoundOutputKind::Starting;
  });
  if (gStopClock) {
    return;
  }
  Clock::time_point origin = Clock::now();
  if (gKind == SoundOutputKind::Device) {
    while (!gStopClock && !gDeviceLost) {
      const Clock::time_point hungAt = gLastDeviceCall + kLongestDeviceSilence;
      gClockWake.wait_until(lock, hungAt, [] { return gStopClock || gDeviceLost; });
      if (!gDeviceLost && Clock::now() >= gLastDeviceCall + kLongestDeviceSilence) {
        gDeviceLost = true;
        gDeviceHung = true;
      }
    }
    if (gStopClock) {
      return;
    }
    origin = gDeviceOrigin.value_or(Clock::now());
  } else {
    // No device, or none in time: the renderer starts here, on the clock.
    startRendererLocked(*gPlayer, kWantedSampleRateHz);
  }
  gKind = SoundOutputKind::SilentClock;
  gSilentOrigin = origin;
  gPlayerChanged.notify_all();
  runSilentClock(lock);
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

// Opens the device, paused, so the renderer can learn its rate before the first block. Zero when
// there is none worth playing on; `sdlStarted` tells whether SDL is left to shut down.
SDL_AudioDeviceID openSoundDevice(const SdlLibrary& sdl, SDL_AudioSpec& obtained,
                                  bool& sdlStarted) {
  // SDL's own SIGINT and SIGTERM handlers would keep the process alive with the terminal raw.
  sdl.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdlStarted = sdl.init(SDL_INIT_AUDIO) == 0;
  if (!sdlStarted) {
    return 0;
  }
  const char* driver = sdl.getCurrentAudioDriver();
  // The dummy driver paces by whole-millisecond relative sleeps and drifts: the silent clock
  // keeps better time.
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
    return 0;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kWantedSampleRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kDeviceBlockFrames;
  wanted.callback = fillDeviceBlock;
  return sdl.openAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
}

bool throughSoundServer(const SdlLibrary& sdl) {
  const char* driver = sdl.getCurrentAudioDriver();
  return driver != nullptr && std::strcmp(driver, "pulseaudio") == 0;
}

// The buffer asked of the sound server, in milliseconds.
long soundServerLatencyMs() {
  const char* latencyMs = std::getenv("PULSE_LATENCY_MSEC");
  const long bufferMs =
      std::strtol(latencyMs != nullptr ? latencyMs : kSoundServerLatencyMs, nullptr, 10);
  return std::clamp(bufferMs, 0L, 1000L);
}

// How long a block takes from its rendering to the ear: through a sound server, the latency it
// was asked for; otherwise the device's two blocks.
Clock::duration deviceLatency(const SdlLibrary& sdl, const SDL_AudioSpec& obtained) {
  if (!throughSoundServer(sdl)) {
    return std::chrono::nanoseconds(kDeviceLatencyBlocks * 1'000'000'000LL * obtained.samples /
                                    obtained.freq);
  }
  return std::chrono::milliseconds(soundServerLatencyMs());
}

// The silence that a stream through a sound server starts with: its buffer's length.
std::uint64_t serverWarmUpFrames(const SdlLibrary& sdl, int sampleRateHz) {
  if (!throughSoundServer(sdl)) {
    return 0;
  }
  return static_cast<std::uint64_t>(soundServerLatencyMs()) *
         static_cast<std::uint64_t>(sampleRateHz) / 1000u;
}

// The device start, beside the run. A device that opens while the output still waits for it
// takes the tick over; one that opens too late, or after the output closed, is given back here.
void startDevice(TunePlayer* player) {
  const QuietErrorOutput quiet;
  // Loading the library maps it and the libraries it needs: here, beside the run, and once.
  const SdlLibrary* sdl = loadSdlLibrary();
  SDL_AudioSpec obtained{};
  bool sdlStarted = false;
  const SDL_AudioDeviceID device = sdl == nullptr ? 0 : openSoundDevice(*sdl, obtained, sdlStarted);
  gSdl.store(sdl);
  bool taken = false;
  {
    std::lock_guard<std::mutex> guard(gPlayerMutex);
    if (device == 0) {
      gStartFailed = true;
    } else if (gKind == SoundOutputKind::Starting && !gStopClock) {
      gDevice.store(device);
      gSdlStarted = true;
      // Started at once: SDL fills a paused device's stream with silence, and every block of it
      // delays the first tone. Its first call for a block waits for this lock, so the renderer is
      // ready when it gets it.
      sdl->pauseAudioDevice(device, 0);
      gLastDeviceCall = Clock::now();
      startRendererLocked(*player, obtained.freq);
      gDeviceLatency = deviceLatency(*sdl, obtained);
      gWarmUpFramesLeft = serverWarmUpFrames(*sdl, obtained.freq);
      gKind = SoundOutputKind::Device;
      taken = true;
    }
    gClockWake.notify_all();
    gPlayerChanged.notify_all();
  }
  if (!taken && sdlStarted && !gStarterAbandoned.load()) {
    if (device != 0) {
      sdl->closeAudioDevice(device);
    }
    sdl->quit();
  }
  if (sdl != nullptr && !gStarterAbandoned.load()) {
    sdl->tlsCleanup();  // this thread ends here
  }
  gStarterDone.store(true);
}

// Waits for a device start that has ended or is giving SDL back; one still inside the library's
// start (a sound server that never answers) is left to the end of the process.
void finishStarter() {
  if (!gStarter.joinable()) {
    return;
  }
  bool stillOpening = false;
  {
    std::lock_guard<std::mutex> guard(gPlayerMutex);
    stillOpening = !gStartFailed && gKind != SoundOutputKind::Device && !gStarterDone.load();
  }
  if (stillOpening) {
    gStarterAbandoned.store(true);
    gStarter.detach();
    return;
  }
  const auto giveUp = Clock::now() + kLongestStarterWait;
  while (!gStarterDone.load() && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (gStarterDone.load()) {
    gStarter.join();
  } else {
    gStarterAbandoned.store(true);
    gStarter.detach();
  }
}

bool settled() {
  return gKind != SoundOutputKind::Starting;
}

// Gives back a device that the end of a run left paused, before the output opens again.
void closeLeftDevice() {
  const SDL_AudioDeviceID device = gLeftDevice.exchange(0);
  if (device != 0) {
    const QuietErrorOutput quiet;
    const SdlLibrary* sdl = gSdl.load();
    sdl->closeAudioDevice(device);
    sdl->quit();
  }
}

enum class DeviceEnd { GiveBack, LeaveToProcessEnd };

// Mutes the sound and lets what was rendered before reach the ear: the fade-out is rendered in
// the device's next block, and the last block with sound in it is heard the device's latency
// after it was rendered. Then stops the tick, and gives the device back, or pauses it and leaves
// it to the end of the process: SDL's own close would wait another two blocks for the device to
// drain, and the end of a run has nothing left to drain.
void endSoundOutput(DeviceEnd end) {
  std::unique_lock<std::mutex> lock(gPlayerMutex);
  if (gKind == SoundOutputKind::Closed) {
    lock.unlock();
    closeLeftDevice();
    return;
  }
  gMuted.store(true);
  if (gKind == SoundOutputKind::Device && !gDeviceLost) {
    gFadeDone.wait_for(lock, kLongestFadeWait,
                       [] { return gDeviceLost || gSilentBlocks.load() > 0; });
    if (!gDeviceLost && gLastSoundHeard) {
      gFadeDone.wait_until(lock, *gLastSoundHeard + kPlayOutMargin, [] { return gDeviceLost; });
    }
  }
  gStopClock = true;
  gClockWake.notify_all();
  const SDL_AudioDeviceID device = gDevice.load();
  const bool closeSdl = gSdlStarted && !gDeviceHung;
  gSdlStarted = false;
  lock.unlock();
  if (gClock.joinable()) {
    gClock.join();
  }
  if (closeSdl) {
    const QuietErrorOutput quiet;
    const SdlLibrary* sdl = gSdl.load();
    if (end == DeviceEnd::GiveBack) {
      sdl->closeAudioDevice(device);
      sdl->quit();
    } else {
      sdl->pauseAudioDevice(device, 1);
      gLeftDevice.store(device);
    }
  }
  gDevice.store(0);
  finishStarter();
  lock.lock();
  gPlayer = nullptr;
  gKind = SoundOutputKind::Closed;
}

}  // namespace

void startSoundOutput(TunePlayer& player) {
  closeSoundOutput();
  gMuted.store(false);
  gSilentBlocks.store(0);
  {
    std::lock_guard<std::mutex> guard(gPlayerMutex);
    gPlayer = &player;
    gRenderer = SpeakerRenderer{};
    gKind = SoundOutputKind::Starting;
    gDevice.store(0);
    gStartFailed = false;
    gDeviceLost = false;
    gDeviceHung = false;
    gDeviceOrigin.reset();
    gLastSoundHeard.reset();
    gStopClock = false;
  }
  // Set before the device start begins, on this thread, while no other thread reads the
  // environment.
  ::setenv("PULSE_LATENCY_MSEC", kSoundServerLatencyMs, 0);
  gStarterDone.store(false);
  gStarterAbandoned.store(false);
  gStarter = std::thread(startDevice, &player);
  gClock = std::thread(runClock);
}

bool openSoundOutput(TunePlayer& player) {
  startSoundOutput(player);
  std::unique_lock<std::mutex> lock(gPlayerMutex);
  gPlayerChanged.wait(lock, settled);
  return gKind == SoundOutputKind::Device;
}

void closeSoundOutput() {
  endSoundOutput(DeviceEnd::GiveBack);
}

void finishSoundOutput() {
  endSoundOutput(DeviceEnd::LeaveToProcessEnd);
}

void silenceSoundNow() {
  gMuted.store(true);
}

void lockPlayer() {
  gPlayerMutex.lock();
  if (gSilentClockRuns) {
    renderDueFrames();
  }
}

void unlockPlayer() {
  const bool wakeClock = gSilentClockRuns;
  gPlayerMutex.unlock();
  if (wakeClock) {
    gClockWake.notify_all();
  }
}

void waitForPlayerChange() {
  std::unique_lock<std::mutex> guard(gPlayerMutex, std::adopt_lock);
  // The caller may have started the tick or queued entries under the lock it holds: a silent
  // clock asleep because the tick was idle must look again, or nothing would ever change.
  if (gSilentClockRuns) {
    gClockWake.notify_all();
  }
  const std::uint64_t seen = gPlayerChanges;
  gPlayerChanged.wait_for(guard, kLongestPlayerWait, [seen] { return gPlayerChanges != seen; });
  guard.release();  // the caller still holds the lock
}

SoundOutputStatus soundOutputStatus() {
  std::lock_guard<std::mutex> guard(gPlayerMutex);
  return SoundOutputStatus{gKind, gRenderer.sampleRateHz, gRenderer.framesRendered,
                           gRenderer.ticksCounted};
}

}  // namespace varntess::platform
