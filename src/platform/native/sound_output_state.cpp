/*
 * Keeps the one state that the sound threads share and, under the player's lock, turns the outcome
 * of each rendered block into wake-ups for the waits on the player or on silence.
 */
#include "platform/native/sound_output_state.h"

#include <algorithm>
#include <new>

#include "services/assert.h"

namespace varntess::platform {

static_assert(std::atomic<bool>::is_always_lock_free, "soundOutputSilenceNow must not lock");
constinit std::atomic<bool> gSoundMuted{false};

SoundOutputState& soundOutputState() {
  // Never destroyed: a device thread left to the end of the process may still call in.
  alignas(SoundOutputState) static unsigned char storage[sizeof(SoundOutputState)];
  // The first call builds the state in place; the language makes other threads calling meanwhile
  // wait until it is built.
  static SoundOutputState* const state = new (storage) SoundOutputState;
  return *state;
}

bool renderBlockLocked(SoundOutputState& state, float* out, std::size_t frames, bool unheard) {
  VARNTESS_ASSERT(state.playerMutex.heldByThisThread(),
                  "a block runs the player's tick, which only the player's lock lets run");
  if (state.player == nullptr) {
    std::fill(out, out + frames, 0.0f);
    return false;
  }
  // Relaxed order is enough, as the flag announces no other data.
  const bool muted = unheard || gSoundMuted.load(std::memory_order_relaxed);
  const RenderedBlock block = renderAndTick(state.renderer, *state.player, out, frames, muted);
  // Only the step from 0 to 1 notifies; later silent blocks just raise the count.
  if (muted && block.silent && state.silentBlocks.fetch_add(1) == 0) {
    state.deviceNews.notify_all();
  }
  if (block.playerChanged) {
    ++state.playerChanges;
    state.playerChanged.notify_all();
  }
  return !block.silent;
}

// Needs state.player set, since it is dereferenced here.
void startRendererLocked(SoundOutputState& state, int sampleRateHz) {
  VARNTESS_ASSERT(state.playerMutex.heldByThisThread(),
                  "the renderer starts under the player's lock, which its ticks run under");
  restartSpeakerRenderer(state.renderer, sampleRateHz, *state.player);
}

}  // namespace varntess::platform
