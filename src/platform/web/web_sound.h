#pragma once

#include <array>
#include <cstddef>

#include "services/speaker_renderer.h"

namespace varntess {
struct TunePlayer;
}  // namespace varntess

// The sound output of the page. The run and the page's sound clock share the program's worker
// thread, so the speaker renderer runs whenever the clock asks for the next block: ahead of an
// AudioWorklet, which plays the blocks and reports what it has played, so that the blocks (and
// with them the player's tick, one per 2048 timer cycles of rendered samples) keep pace with the
// samples heard; or, with no audio, on the clock alone. The player needs no lock: the run and the
// renderer take turns.
namespace varntess::platform {

inline constexpr std::size_t kMostBlockFrames = 4096;

class WebSound {
 public:
  WebSound() = default;
  WebSound(const WebSound&) = delete;
  WebSound& operator=(const WebSound&) = delete;
  ~WebSound();

  // Starts rendering for `player` at the page's sample rate; from now on this is the sound the
  // page's clock renders.
  void open(TunePlayer& player);
  // Fades the speaker out and stops asking the player for ticks.
  void close();
  // Gives up the run's turn until a rendered block has changed the player, or a short while has
  // passed.
  void waitForRenderedChange();
  // Renders `frames` samples (at most kMostBlockFrames) at `sampleRateHz` and returns where they
  // are. Before the output opens and after it has faded out the block is silent.
  float* renderBlock(int frames, int sampleRateHz);

 private:
  std::array<float, kMostBlockFrames> block_{};
  TunePlayer* player_ = nullptr;
  SpeakerRenderer renderer_;
  bool rendererStarted_ = false;
  bool muted_ = false;
};

}  // namespace varntess::platform

// Called by the page's sound clock: the open sound's renderBlock, or a silent block where none has
// opened.
extern "C" float* varntess_render_block(int frames, int sampleRateHz);
