#pragma once

#include <cstddef>

// The stacks of the threads of this process: the sound output's and those that the sound
// libraries start themselves.
namespace varntess::platform {

// Every thread started from now on without a stack size of its own gets this much. The deepest
// of them is the device start, inside the sound libraries' search for a device: some 40 KiB (ALSA's
// device search, measured; it overran a 32 KiB stack). A mebibyte leaves room twenty times over,
// for a PulseAudio client and for the sanitizer build's larger frames, while it reserves an eighth
// of the address space of the common 8 MiB default, which matters under a limit on it.
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;

// Makes kThreadStackBytes the default for every thread started from now on (std::thread's and the
// libraries' own), whatever RLIMIT_STACK says: left alone, the C library takes the limit for the
// default stack, and a small limit starves threads that were never meant to run on it. Called
// before the first thread starts; only the first call does anything.
void sizeThreadStacks();

}  // namespace varntess::platform
