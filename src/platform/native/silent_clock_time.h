#pragma once

#include <chrono>
#include <cstdint>

#include "services/speaker_renderer.h"

// The silent clock's arithmetic of frames and times, exact to the nanosecond: frame k of a
// renderer started at `origin` falls due at origin + k / rate seconds, and once a frame's time has
// come it is rendered. A frame's time is the first whole nanosecond at which it is due (rounded
// up), so a clock that sleeps until it finds the frame due, not a nanosecond early. No frame count
// is multiplied by 10^9 whole, so a run of any length keeps to its absolute deadlines without
// overflow or drift.
namespace varntess::platform {

using SoundClock = std::chrono::steady_clock;

// The time of frame `frame` after `origin`: the first nanosecond at which it is due.
SoundClock::time_point timeOfFrame(SoundClock::time_point origin, std::uint64_t frame,
                                   int sampleRateHz);

// The frames due by `now`: frame k is due once timeOfFrame(origin, k) has come, so this is one
// more than the last such k (and none before `origin`).
std::uint64_t framesDueBy(SoundClock::time_point origin, SoundClock::time_point now,
                          int sampleRateHz);

// When the `tickCount`-th tick from the renderer's next frame on falls due (1: the next tick): the
// time of the frame it falls on, with the renderer's frames counted from `origin`.
SoundClock::time_point timeOfTick(SoundClock::time_point origin, const SpeakerRenderer& renderer,
                                  std::uint32_t tickCount);

}  // namespace varntess::platform
