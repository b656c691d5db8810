// Stands in front of the real header of this name for the sources of the native sound output,
// which build on the C++ standard library alone: what is the operating system's or the sound
// library's belongs to the platform's device (sound_device.h). Only the standard library's own
// headers reach the real one, in the prelude that the build puts first (standard_library.h).
#ifndef VARNTESS_NATIVE_STANDARD_LIBRARY
#error "<sys/wait.h> is a platform header, refused in the native sound output"
#elif __has_include_next(<sys/wait.h>)
#include_next <sys/wait.h>
#endif
