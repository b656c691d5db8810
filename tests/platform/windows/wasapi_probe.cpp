// Plays the opening tune through the Windows sound device as the program's native sound output
// drives it, and says on standard output how the output went: its kind (a device, or the silent
// clock), the rate it played at, and the frames and ticks it ran. For the Wine sound checks
// (tests/platform/windows/wine_sound.sh), which record what it plays.
#include <cstdio>

#include "driver/main_sequence.h"
#include "platform/native/sound_output.h"
#include "services/tune_player.h"

namespace {

// The player's lock and wait, as the program's machine gives them to the player's calls.
struct OutputHost {
  void lock() { varntess::platform::lockPlayer(); }
  void unlock() { varntess::platform::unlockPlayer(); }
  void waitWhileLocked() { varntess::platform::waitForPlayerChange(); }
};

const char* kindName(varntess::platform::SoundOutputKind kind) {
  switch (kind) {
    case varntess::platform::SoundOutputKind::Device:
      return "device";
    case varntess::platform::SoundOutputKind::SilentClock:
      return "silent";
    case varntess::platform::SoundOutputKind::Starting:
      return "starting";
    case varntess::platform::SoundOutputKind::Closed:
      break;
  }
  return "closed";
}

}  // namespace

int main() {
  using namespace varntess;
  TunePlayer player;
  platform::openSoundOutput(player);
  OutputHost host;
  playTuneWith(player, kOpeningTune, host);
  // The tune plays in the background: the probe waits until its tick has gone idle.
  platform::lockPlayer();
  while (player.tickRunning) {
    platform::waitForPlayerChange();
  }
  platform::unlockPlayer();
  const platform::SoundOutputStatus playing = platform::soundOutputStatus();
  platform::closeSoundOutput(platform::SoundDeviceEnd::LeaveToProcessEnd);
  const platform::SoundOutputStatus closed = platform::soundOutputStatus();
  std::printf("kind=%s rate=%d frames=%llu ticks=%llu\n", kindName(playing.kind),
              closed.sampleRateHz, static_cast<unsigned long long>(closed.framesRendered),
              static_cast<unsigned long long>(closed.ticksCounted));
  return 0;
}
