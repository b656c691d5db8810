#include "platform/web/web_sound.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/web/page_bridge.h"
#include "services/speaker_renderer.h"
#include "services/tune_player.h"

namespace varntess::platform {

namespace {

constexpr std::size_t kMostBlockFrames = 4096;
// The longest of the player's waits between two looks of the run: it normally ends as soon as a
// block changes the player, and this bounds it should the page stop rendering.
constexpr int kLongestPlayerWaitMs = 20;

std::array<float, kMostBlockFrames> gBlock{};
TunePlayer* gPlayer = nullptr;
SpeakerRenderer gRenderer;
bool gRendererStarted = false;
bool gMuted = false;

}  // namespace

void openWebSound(TunePlayer& player) {
  gPlayer = &player;
  gRendererStarted = false;
  gMuted = false;
  page::startSound();
}

void closeWebSound() {
  // The renderer fades out over its next block; after that the blocks are silence.
  gMuted = true;
  page::stopSound();
}

void waitForRenderedChange() {
  page::waitForSoundChange(kLongestPlayerWaitMs);
}

}  // namespace varntess::platform

using namespace varntess;
using namespace varntess::platform;

extern "C" EMSCRIPTEN_KEEPALIVE float* varntess_render_block(int frames, int sampleRateHz) {
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(frames, 0)), gBlock.size());
  if (gPlayer == nullptr) {
    std::fill(gBlock.begin(), gBlock.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
    return gBlock.data();
  }
  if (!gRendererStarted) {
    gRenderer = startSpeakerRenderer(sampleRateHz, *gPlayer);
    gRendererStarted = true;
  }
  const RenderedBlock block = renderAndTick(gRenderer, *gPlayer, gBlock.data(), count, gMuted);
  if (gMuted && block.silent) {
    gPlayer = nullptr;
  }
  if (block.playerChanged) {
    page::wakeSoundWait();
  }
  return gBlock.data();
}
