#include "platform/linux/sdl_library.h"

#include <dlfcn.h>

#include <optional>

namespace varntess::platform {

namespace {

// The run-time name of SDL 2's shared library, as every Linux distribution installs it.
constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

template <typename Function>
bool lookUp(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

std::optional<SdlLibrary> loadOnce() {
  // Kept for the life of the process: SDL's threads run its code until the very end.
  void* library = ::dlopen(kSdlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return std::nullopt;
  }
  SdlLibrary table;
  const bool complete = lookUp(library, "SDL_Init", table.init) &&
                        lookUp(library, "SDL_Quit", table.quit) &&
                        lookUp(library, "SDL_SetHint", table.setHint) &&
                        lookUp(library, "SDL_GetCurrentAudioDriver", table.getCurrentAudioDriver) &&
                        lookUp(library, "SDL_OpenAudioDevice", table.openAudioDevice) &&
                        lookUp(library, "SDL_PauseAudioDevice", table.pauseAudioDevice) &&
                        lookUp(library, "SDL_CloseAudioDevice", table.closeAudioDevice) &&
                        lookUp(library, "SDL_GetAudioDeviceStatus", table.getAudioDeviceStatus) &&
                        lookUp(library, "SDL_TLSCleanup", table.tlsCleanup);
  if (!complete) {
    return std::nullopt;
  }
  return table;
}

}  // namespace

const SdlLibrary* loadSdlLibrary() {
  // Loaded by the first caller, once for the process; the others wait for it.
  static const std::optional<SdlLibrary> library = loadOnce();
  return library ? &*library : nullptr;
}

}  // namespace varntess::platform
