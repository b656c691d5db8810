#pragma once

namespace varntess {
struct TunePlayer;
}  // namespace varntess

// The sound output of the page. The browser's event loop is the only thread, so the speaker
// renderer runs whenever the page asks for the next block: ahead of an AudioWorklet, which plays
// the blocks and reports what it has played, so that the blocks (and with them the player's tick,
// one per 2048 timer cycles of rendered samples) keep pace with the samples heard; or, with no
// audio, on the page's clock. The player needs no lock: the run and the renderer take turns.
namespace varntess::platform {

// Starts rendering for `player` at the page's sample rate.
void openWebSound(TunePlayer& player);
// Fades the speaker out and stops asking the player for ticks.
void closeWebSound();
// Gives up the run's turn until a rendered block has changed the player, or a short while has
// passed.
void waitForRenderedChange();

}  // namespace varntess::platform

// Called by the page: renders `frames` samples (at most kMostBlockFrames) at `sampleRateHz` and
// returns where they are. Before the sound output opens and after it closes the block is silent.
extern "C" float* varntess_render_block(int frames, int sampleRateHz);
