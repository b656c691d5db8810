// The sound device of the Linux layer: SDL's default audio device, SDL loaded at run time.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/linux/sdl_library.h"
#include "platform/native/sound_device.h"

namespace varntess::platform {

namespace {

// SDL's PulseAudio driver asks the server for a buffer of one block, unless the client library is
// told a latency: with 5 ms (256 frames) the server missed some of its deadlines even on an idle
// machine, leaving holes in the tones; with 21 ms (1024 frames) it keeps up on an idle machine but
// not on a busy one. So the server is asked for 80 ms, unless the user's environment asks for
// another latency. The sound is heard that much after it is rendered.
constexpr const char* kSoundServerLatencyMs = "80";
// Without a sound server (ALSA) a block is heard within two blocks of its rendering.
constexpr int kDeviceLatencyBlocks = 2;

// The device's state, in one place. The device is the process's one: the output (sound_device.h)
// calls these free functions, never two of the open, the pause and the close at once.
struct SdlDeviceState {
  // The library, once a start has loaded it. Written by the open (the starter's thread); read by
  // every later call and by the device's thread.
  const SdlLibrary* sdl = nullptr;
  // The device, from the open to the close: written by the open and the close; read by the pause
  // and by the device's thread in each of its calls.
  std::atomic<SDL_AudioDeviceID> device{0};
  // Whether SDL has been started: written by the open and the close.
  bool sdlStarted = false;

  // The sound libraries say on standard error what they could not find (no sound card, no sound
  // server). That is no concern of the user's and would land in the report whenever standard
  // error goes along with standard output, so their start and end run with standard error on
  // /dev/null. Two threads may be in the library at once (the starter and the program): the first
  // one in puts standard error aside, the last one out puts it back. Both under quietMutex.
  std::mutex quietMutex;
  int quietDepth = 0;
  int savedErrorFd = -1;
};

SdlDeviceState gState;

struct QuietErrorOutput {
  QuietErrorOutput() {
    const std::lock_guard<std::mutex> guard(gState.quietMutex);
    if (gState.quietDepth++ > 0) {
      return;
    }
    std::fflush(stderr);
    gState.savedErrorFd = ::dup(STDERR_FILENO);
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nullFd >= 0) {
      ::dup2(nullFd, STDERR_FILENO);
      ::close(nullFd);
    }
  }
  ~QuietErrorOutput() {
    const std::lock_guard<std::mutex> guard(gState.quietMutex);
    if (--gState.quietDepth > 0 || gState.savedErrorFd < 0) {
      return;
    }
    ::dup2(gState.savedErrorFd, STDERR_FILENO);
    ::close(gState.savedErrorFd);
    gState.savedErrorFd = -1;
  }
  QuietErrorOutput(const QuietErrorOutput&) = delete;
  QuietErrorOutput& operator=(const QuietErrorOutput&) = delete;
};

// SDL's callback: the output fills the block, told whether SDL still finds the device there (a
// device that SDL has found gone is still called, paced only by SDL's own delays).
void callForBlock(void* /*unused*/, Uint8* stream, int lengthBytes) {
  const bool playing = gState.sdl->getAudioDeviceStatus(gState.device.load()) == SDL_AUDIO_PLAYING;
  fillSoundDeviceBlock(reinterpret_cast<float*>(stream),
                       static_cast<std::size_t>(lengthBytes) / sizeof(float), playing);
}

bool throughSoundServer() {
  const char* driver = gState.sdl->getCurrentAudioDriver();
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
std::chrono::nanoseconds deviceLatency(const SDL_AudioSpec& obtained) {
  if (!throughSoundServer()) {
    return std::chrono::nanoseconds(kDeviceLatencyBlocks * 1'000'000'000LL * obtained.samples /
                                    obtained.freq);
  }
  return std::chrono::milliseconds(soundServerLatencyMs());
}

// The silence that a stream through a sound server starts with: its buffer's length. A server that
// has to wait for its client at the very start of a stream (a busy machine) drops what it was
// late for (18-48 ms of the first tone has been seen lost without it).
std::uint64_t warmUpFrames(int sampleRateHz) {
  if (!throughSoundServer()) {
    return 0;
  }
  return static_cast<std::uint64_t>(soundServerLatencyMs()) *
         static_cast<std::uint64_t>(sampleRateHz) / 1000u;
}

}  // namespace

void prepareSoundDeviceStart() {
  // Set here, on the program's thread, while no thread of the output reads the environment.
  ::setenv("PULSE_LATENCY_MSEC", kSoundServerLatencyMs, 0);
}

std::optional<OpenedSoundDevice> openSoundDevice(int sampleRateHz, int blockFrames) {
  const QuietErrorOutput quiet;
  // Loading the library maps it and the libraries it needs: here, beside the run, and once.
  gState.sdl = loadSdlLibrary();
  if (gState.sdl == nullptr) {
    return std::nullopt;
  }
  // SDL's own SIGINT and SIGTERM handlers would keep the process alive with the terminal raw.
  gState.sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  gState.sdlStarted = gState.sdl->init(SDL_INIT_AUDIO) == 0;
  if (!gState.sdlStarted) {
    return std::nullopt;
  }
  const char* driver = gState.sdl->getCurrentAudioDriver();
  // The dummy driver paces by whole-millisecond relative sleeps and drifts: the silent clock
  // keeps better time.
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
    return std::nullopt;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = sampleRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = static_cast<Uint16>(blockFrames);
  wanted.callback = callForBlock;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device =
      gState.sdl->openAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    return std::nullopt;
  }
  gState.device.store(device);
  // Started at once: SDL fills a paused device's stream with silence, and every block of it
  // delays the first tone.
  gState.sdl->pauseAudioDevice(device, 0);
  return OpenedSoundDevice{obtained.freq, deviceLatency(obtained), warmUpFrames(obtained.freq)};
}

void pauseSoundDevice() {
  const SDL_AudioDeviceID device = gState.device.load();
  if (device != 0) {
    const QuietErrorOutput quiet;
    gState.sdl->pauseAudioDevice(device, 1);
  }
}

void closeSoundDevice() {
  const SDL_AudioDeviceID device = gState.device.load();
  if (device == 0 && !gState.sdlStarted) {
    return;
  }
  const QuietErrorOutput quiet;
  if (device != 0) {
    // Returns once SDL's thread has ended: it calls no more.
    gState.sdl->closeAudioDevice(device);
    gState.device.store(0);
  }
  if (gState.sdlStarted) {
    gState.sdl->quit();
    gState.sdlStarted = false;
  }
}

void endSoundDeviceThread() {
  if (gState.sdl != nullptr) {
    const QuietErrorOutput quiet;
    gState.sdl->tlsCleanup();
  }
}

}  // namespace varntess::platform
