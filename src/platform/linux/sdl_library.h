#pragma once

#include <SDL.h>

// The sound library, loaded at run time rather than linked: the program starts without mapping it
// and the fifty libraries it pulls in, and runs silently where it is missing. Only the sound
// device (sdl_sound_device.cpp) uses it, through this table of the few functions it calls.
namespace varntess::platform {

struct SdlLibrary {
  int (*init)(Uint32 flags) = nullptr;
  void (*quit)() = nullptr;
  SDL_bool (*setHint)(const char* name, const char* value) = nullptr;
  const char* (*getCurrentAudioDriver)() = nullptr;
  SDL_AudioDeviceID (*openAudioDevice)(const char* device, int isCapture,
                                       const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                       int allowedChanges) = nullptr;
  void (*pauseAudioDevice)(SDL_AudioDeviceID device, int pauseOn) = nullptr;
  void (*closeAudioDevice)(SDL_AudioDeviceID device) = nullptr;
  SDL_AudioStatus (*getAudioDeviceStatus)(SDL_AudioDeviceID device) = nullptr;
  // Frees what SDL keeps for the calling thread (its error text); for a thread SDL did not start.
  void (*tlsCleanup)() = nullptr;
};

// Loads the library once for the process and fills the table; nullptr when the library is missing,
// cannot be loaded, or lacks one of the functions. Safe to call from any thread.
const SdlLibrary* loadSdlLibrary();

}  // namespace varntess::platform
