#include "platform/web/web_sound.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/web/page_bridge.h"
#include "services/tune_player.h"

namespace varntess::platform {

namespace {

// The longest of the player's waits between two looks of the run: it normally ends as soon as a
// block changes the player, and this bounds it should the page stop rendering.
constexpr int kLongestPlayerWaitMs = 20;

// The sound that varntess_render_block renders: the page's clock calls it from JavaScript, which
// has no other way to the machine's sound. Set by WebSound::open, read only by that call.
WebSound* gRenderedSound = nullptr;

}  // namespace

WebSound::~WebSound() {
  if (gRenderedSound == this) {
    gRenderedSound = nullptr;
  }
}

void WebSound::open(TunePlayer& player) {
  player_ = &player;
  rendererStarted_ = false;
  muted_ = false;
  gRenderedSound = this;
  page::startSound();
}

void WebSound::close() {
  // The renderer fades out over its next block; after that the blocks are silence.
  muted_ = true;
  page::stopSound();
}

void WebSound::waitForRenderedChange() {
  page::waitForSoundChange(kLongestPlayerWaitMs);
}

float* WebSound::renderBlock(int frames, int sampleRateHz) {
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(frames, 0)), block_.size());
  if (player_ == nullptr) {
    std::fill(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
    return block_.data();
  }
  if (!rendererStarted_) {
    renderer_ = startSpeakerRenderer(sampleRateHz, *player_);
    rendererStarted_ = true;
  }
  const RenderedBlock block = renderAndTick(renderer_, *player_, block_.data(), count, muted_);
  if (muted_ && block.silent) {
    player_ = nullptr;
  }
  if (block.playerChanged) {
    page::wakeSoundWait();
  }
  return block_.data();
}

}  // namespace varntess::platform

extern "C" EMSCRIPTEN_KEEPALIVE float* varntess_render_block(int frames, int sampleRateHz) {
  using varntess::platform::gRenderedSound;
  static std::array<float, varntess::platform::kMostBlockFrames> silence{};
  return gRenderedSound != nullptr ? gRenderedSound->renderBlock(frames, sampleRateHz)
                                   : silence.data();
}
