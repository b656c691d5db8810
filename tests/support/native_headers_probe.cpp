// Every header of the native sound output, compiled with its own include paths and prelude alone:
// none of them reaches a platform layer or a header of the operating system, the terminal or the
// sound libraries.
#include "platform/native/device_start.h"
#include "platform/native/silent_clock.h"
#include "platform/native/silent_clock_time.h"
#include "platform/native/sound_device.h"
#include "platform/native/sound_output.h"
#include "platform/native/sound_output_state.h"
