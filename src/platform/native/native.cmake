# ---- What every native platform shares: the sound output and the machine's sound duties ----
#
# On the C++ standard library alone. Its sources see the core and their own folder only (an include
# root with a link to src/platform/native beside the core's), and in front of the system headers
# stand files that refuse the headers of the operating system, the terminal and the sound libraries
# (native_forbidden/ of the build tree, cmake/refused_headers.cmake): an include of one is a
# compile error. The standard library's own reach to them (<unistd.h> from <atomic>) comes first,
# in the prelude put before each source.
#
# An object library: a platform that links it takes its objects into its own library, beside its
# one device file (sound_device.h), which calls into the output as the output calls into it. The
# device of a machine without sound, no_sound_device.cpp, is always built, as an object library of
# its own that such a platform links in place of a device file.
find_package(Threads REQUIRED)

set(VARNTESS_NATIVE_SOURCES
  ${PROJECT_SOURCE_DIR}/src/platform/native/silent_clock_time.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/native/sound_output_state.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/native/silent_clock.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/native/device_start.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/native/device_blocks.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/native/sound_output.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/native/native_machine.cpp)

set(VARNTESS_NATIVE_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/native_include)
file(MAKE_DIRECTORY ${VARNTESS_NATIVE_INCLUDE_ROOT}/platform)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/platform/native
     ${VARNTESS_NATIVE_INCLUDE_ROOT}/platform/native SYMBOLIC)
set(VARNTESS_NATIVE_FORBIDDEN_HEADERS ${PROJECT_BINARY_DIR}/native_forbidden)
varntess_write_refused_headers(${VARNTESS_NATIVE_FORBIDDEN_HEADERS} VARNTESS_NATIVE_STANDARD_LIBRARY
  "is a platform header, refused in the native sound output"
  SDL.h SDL2/SDL.h audioclient.h curses.h dirent.h dlfcn.h emscripten.h fcntl.h mmdeviceapi.h
  ncurses.h poll.h pthread.h signal.h term.h termios.h unistd.h windows.h sys/epoll.h sys/ioctl.h
  sys/mman.h sys/resource.h sys/select.h sys/socket.h sys/stat.h sys/syscall.h sys/time.h
  sys/types.h sys/un.h sys/wait.h)
set(VARNTESS_NATIVE_PRELUDE ${PROJECT_SOURCE_DIR}/src/platform/native/standard_library.h)

add_library(varntess_platform_native OBJECT ${VARNTESS_NATIVE_SOURCES})
# A system folder, so that it stands in front of the real headers for the standard library's own
# includes too, which the prelude alone lets through.
target_include_directories(varntess_platform_native SYSTEM BEFORE PRIVATE
  ${VARNTESS_NATIVE_FORBIDDEN_HEADERS})
target_include_directories(varntess_platform_native PUBLIC ${VARNTESS_NATIVE_INCLUDE_ROOT})
target_compile_options(varntess_platform_native PRIVATE -include ${VARNTESS_NATIVE_PRELUDE})
target_link_libraries(varntess_platform_native PUBLIC varntess_core Threads::Threads)

# A target that links it links varntess_platform_native beside it.
add_library(varntess_no_sound_device OBJECT
  ${PROJECT_SOURCE_DIR}/src/platform/native/no_sound_device.cpp)
target_include_directories(varntess_no_sound_device SYSTEM BEFORE PRIVATE
  ${VARNTESS_NATIVE_FORBIDDEN_HEADERS})
target_include_directories(varntess_no_sound_device PRIVATE ${VARNTESS_NATIVE_INCLUDE_ROOT})
target_compile_options(varntess_no_sound_device PRIVATE -include ${VARNTESS_NATIVE_PRELUDE})
