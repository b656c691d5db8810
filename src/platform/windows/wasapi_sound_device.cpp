// The sound device of the Windows layer: the default render endpoint through WASAPI, in shared
// mode and event-driven. A thread of the device's own opens the stream (COM lives on that thread
// alone), starts it with its buffer full of silence, and from then on wakes whenever the audio
// engine has taken a period from the buffer, to fill what it has taken.
#include <windows.h>
// The Windows headers come first: these need its types.
#include <audioclient.h>
#include <avrt.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/native/sound_device.h"
#include "services/arithmetic.h"

namespace varntess::platform {

namespace {

// The buffer that the program shares with the audio engine, in 100 ns units: 80 ms, as the Linux
// layer asks of its sound server. The engine takes a period of some 10 ms at a time, so the
// buffer rides out a device thread that is late by most of its length. The sound is heard that
// much after it is rendered, which changes nothing in the timing of the run: the tick counts
// rendered frames.
constexpr REFERENCE_TIME kBufferDuration100ns = 800'000;
constexpr long long k100nsPerSecond = 10'000'000;
// A thread that has not come back from the endpoint this long after a pause or the close was asked
// has hung inside it (the output takes a device that stops calling for this long for hung as
// well): it is left there, with what it holds.
constexpr DWORD kLongestThreadEndMs = 500;

enum class DeviceCommand { Play, Pause, Close };

// What the device file keeps from the open to the close. The open and the close never run at
// once (sound_device.h); the device's thread reads `command` and `blockFrames` and writes
// `opened`.
struct WasapiDevice {
  HANDLE thread = nullptr;        // open; close
  HANDLE bufferEvent = nullptr;   // set by the audio engine whenever it has taken a period
  HANDLE commandEvent = nullptr;  // set by pause and close with each new command
  HANDLE answerEvent = nullptr;   // set by the device's thread once it has opened (or not)
  std::atomic<DeviceCommand> command{DeviceCommand::Play};  // pause; close
  int blockFrames = 0;                                      // open
  std::optional<OpenedSoundDevice> opened;  // the device's thread, before it answers the open
};

// The one device of the process. sound_device.h's functions, which the shared sound output calls
// on the starter thread and the program's thread, reach it here, and the device's own thread
// reads and writes it; the machine holds the output, never the device.
WasapiDevice gDevice;

template <typename Interface>
void release(Interface*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// The stream, as the device's thread holds it.
struct Stream {
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* endpoint = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  WAVEFORMATEX* format = nullptr;
  UINT32 bufferFrames = 0;
  std::vector<float> block;  // one block of mono frames, as the output renders it

  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() {
    release(render);
    release(client);
    release(endpoint);
    release(enumerator);
    CoTaskMemFree(format);
  }
};

// The engine mixes in 32-bit floats; a mix format of any other kind is not played on.
bool isFloatFormat(const WAVEFORMATEX& format) {
  if (format.wBitsPerSample != 32) {
    return false;
  }
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    return true;
  }
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < 22) {
    return false;
  }
  const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
  return IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) != 0;
}

// Opens the default endpoint's stream in the engine's own mix format (its rate and channels, so
// that nothing converts it), starts it with its buffer full of silence, and tells what it opened.
std::optional<OpenedSoundDevice> openStream(Stream& stream, int blockFrames) {
  // The enumerator is the audio library's own in-process object: asked for in any context, a
  // machine without an audio driver would have COM look for a server of it elsewhere, which
  // Wine took seconds to give up on.
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&stream.enumerator))) ||
      FAILED(stream.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &stream.endpoint)) ||
      FAILED(stream.endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&stream.client))) ||
      FAILED(stream.client->GetMixFormat(&stream.format)) || !isFloatFormat(*stream.format) ||
      stream.format->nChannels == 0 || stream.format->nSamplesPerSec == 0) {
    return std::nullopt;
  }
  REFERENCE_TIME engineLatency100ns = 0;
  if (FAILED(stream.client->Initialize(
          AUDCLNT_SHAREMODE_SHARED,
          AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST, kBufferDuration100ns,
          0, stream.format, nullptr)) ||
      FAILED(stream.client->SetEventHandle(gDevice.bufferEvent)) ||
      FAILED(stream.client->GetBufferSize(&stream.bufferFrames)) || stream.bufferFrames == 0 ||
      FAILED(stream.client->GetStreamLatency(&engineLatency100ns)) ||
      FAILED(stream.client->GetService(__uuidof(IAudioRenderClient),
                                       reinterpret_cast<void**>(&stream.render)))) {
    return std::nullopt;
  }
  // The stream starts with its whole buffer of silence: a sound server that is late for the start
  // of a stream drops what it missed, and that is then silence, not the start of the first tone.
  BYTE* data = nullptr;
  if (FAILED(stream.render->GetBuffer(stream.bufferFrames, &data)) ||
      FAILED(stream.render->ReleaseBuffer(stream.bufferFrames, AUDCLNT_BUFFERFLAGS_SILENT))) {
    return std::nullopt;
  }
  stream.block.assign(static_cast<std::size_t>(std::max(blockFrames, 1)), 0.0f);
  if (FAILED(stream.client->Start())) {
    return std::nullopt;
  }
  const auto rateHz = static_cast<long long>(stream.format->nSamplesPerSec);
  // A frame written now is heard once the buffer ahead of it has played (a full buffer at most)
  // and the engine has passed it on.
  const auto latency = std::chrono::nanoseconds(
      ((static_cast<long long>(stream.bufferFrames) * 1'000'000'000LL) / rateHz) +
      (engineLatency100ns * (1'000'000'000LL / k100nsPerSecond)));
  return OpenedSoundDevice{static_cast<int>(rateHz), latency, 0};
}

// Fills what the engine has taken from the buffer since the last wake, a block at most at a time,
// each frame on every channel. False when the endpoint has gone (unplugged, its server gone:
// AUDCLNT_E_DEVICE_INVALIDATED, or any other failure of the stream).
bool fillTakenFrames(Stream& stream) {
  UINT32 padding = 0;
  if (FAILED(stream.client->GetCurrentPadding(&padding))) {
    return false;
  }
  UINT32 taken = stream.bufferFrames - std::min(padding, stream.bufferFrames);
  const UINT32 channels = stream.format->nChannels;
  // A pause or the close asked meanwhile (the thread may have been held up in the endpoint) ends
  // the calls at once.
  while (taken > 0 && gDevice.command.load() == DeviceCommand::Play) {
    const UINT32 frames = std::min(taken, static_cast<UINT32>(stream.block.size()));
    // Rendered before the buffer is taken: the output's first calls may wait for the start.
    fillSoundDeviceBlock(stream.block.data(), frames, true);
    BYTE* data = nullptr;
    if (FAILED(stream.render->GetBuffer(frames, &data))) {
      return false;
    }
    auto* out = reinterpret_cast<float*>(data);
    for (UINT32 i = 0; i < frames; ++i) {
      std::fill_n(out + (static_cast<std::size_t>(i) * channels), channels, stream.block[i]);
    }
    if (FAILED(stream.render->ReleaseBuffer(frames, 0))) {
      return false;
    }
    taken -= frames;
  }
  return true;
}

// Plays until a pause or the close: at each wake of the engine, fills what it has taken. A lost
// endpoint is told to the output once (its block is silence) and called no more.
void playStream(Stream& stream) {
  const HANDLE events[] = {gDevice.commandEvent, gDevice.bufferEvent};
  bool calling = true;
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(calling ? 2 : 1, events, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) {
      if (gDevice.command.load() != DeviceCommand::Play) {
        stream.client->Stop();
        return;
      }
    } else if (woke == WAIT_OBJECT_0 + 1) {
      if (!fillTakenFrames(stream)) {
        calling = false;
        fillSoundDeviceBlock(stream.block.data(), stream.block.size(), false);
      }
    } else {
      return;  // the wait itself failed: nothing more can come
    }
  }
}

// The device's thread. A thread that CreateThread starts has the x87 unit at 53-bit precision;
// the renderer's arithmetic is SSE2 doubles and its sines the unit's fsin, which the precision
// does not touch, so it renders the same either way. The thread still takes the run's own
// settings, so that whatever of the core runs here runs as it does on the program's thread.
DWORD WINAPI runDeviceThread(void* /*unused*/) {
  setArithmeticMode();
  DWORD taskIndex = 0;
  const HANDLE task = AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  {
    Stream stream;
    gDevice.opened = comStarted ? openStream(stream, gDevice.blockFrames) : std::nullopt;
    const bool plays = gDevice.opened.has_value();
    SetEvent(gDevice.answerEvent);
    if (plays) {
      playStream(stream);
    }
  }
  if (comStarted) {
    CoUninitialize();
  }
  if (task != nullptr) {
    AvRevertMmThreadCharacteristics(task);
  }
  return 0;
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr) {
    CloseHandle(handle);
    handle = nullptr;
  }
}

}  // namespace

void prepareSoundDeviceStart() {
  // Nothing to get ready: the device's thread starts COM for itself.
}

// The stream plays at the engine's own rate, whatever was asked: shared mode mixes at that rate.
std::optional<OpenedSoundDevice> openSoundDevice(int /*sampleRateHz*/, int blockFrames) {
  gDevice.bufferEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  gDevice.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  gDevice.answerEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (gDevice.bufferEvent == nullptr || gDevice.commandEvent == nullptr ||
      gDevice.answerEvent == nullptr) {
    return std::nullopt;
  }
  gDevice.command.store(DeviceCommand::Play);
  gDevice.blockFrames = blockFrames;
  gDevice.opened.reset();
  gDevice.thread = CreateThread(nullptr, 0, runDeviceThread, nullptr, 0, nullptr);
  if (gDevice.thread == nullptr) {
    return std::nullopt;
  }
  WaitForSingleObject(gDevice.answerEvent, INFINITE);
  return gDevice.opened;
}

// A stopped stream has nothing left to play, and its release takes no time: the pause gives it
// back at once, and its thread ends. (Left to the end of the process, the stream's server
// connection under Wine took the process down with a segmentation fault in some runs.)
void pauseSoundDevice() {
  if (gDevice.thread == nullptr || !gDevice.opened) {
    return;
  }
  gDevice.command.store(DeviceCommand::Pause);
  SetEvent(gDevice.commandEvent);
  WaitForSingleObject(gDevice.thread, kLongestThreadEndMs);
}

void closeSoundDevice() {
  if (gDevice.thread != nullptr) {
    gDevice.command.store(DeviceCommand::Close);
    SetEvent(gDevice.commandEvent);
    if (WaitForSingleObject(gDevice.thread, kLongestThreadEndMs) != WAIT_OBJECT_0) {
      // Hung in the endpoint: the thread keeps its events, and the process end takes them.
      gDevice.thread = nullptr;
      gDevice.bufferEvent = nullptr;
      gDevice.commandEvent = nullptr;
      gDevice.answerEvent = nullptr;
      gDevice.opened.reset();
      return;
    }
    closeHandle(gDevice.thread);
  }
  closeHandle(gDevice.bufferEvent);
  closeHandle(gDevice.commandEvent);
  closeHandle(gDevice.answerEvent);
  gDevice.opened.reset();
}

void endSoundDeviceThread() {
  // The starter thread has nothing of the device's: COM lives on the device's own thread.
}

}  // namespace varntess::platform
