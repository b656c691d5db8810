#pragma once

#include <cstddef>

// The stacks of the threads of this process: the sound output's and those that the sound
// libraries start themselves.
namespace varntess::platform {

// Every thread started from now on without a stack size of its own gets this much. The deepest
// of them is the device start, inside the sound libraries' search for a device: measured, ALSA's
// needs between 32 and 48 KiB, a PulseAudio client's between 24 and 32 KiB. A mebibyte leaves room
// twenty times over (the sanitizer build's frames are larger, a library's next version may go
// deeper), while it reserves an eighth of the address space of the common 8 MiB default, which
// counts under a limit on the address space.
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;

// Makes kThreadStackBytes the default for every thread started from now on (std::thread's and the
// libraries' own), whatever RLIMIT_STACK says: left alone, the C library takes the limit for the
// default stack, and a small limit starves threads that were never meant to run on it. Called
// before the first thread starts; only the first call does anything.
void sizeThreadStacks();

}  // namespace varntess::platform
