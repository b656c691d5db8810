#pragma once

#include "platform/native/sound_output_state.h"

// The device start beside the run: the starter thread opens the device while the run goes on, and
// the output takes it if it comes while the output still waits for it; one that comes too late,
// or after the output closed, is given back on the starter thread.
namespace varntess::platform {

// The starter thread's body.
void runDeviceStart();

// At the close of the output, on the program's thread: waits for a device start that has ended or
// is giving the device back (a short while at most); one still inside the device's open (a sound
// server that never answers) is left behind, to the end of the process.
void finishDeviceStart(SoundOutputState& state);

}  // namespace varntess::platform
