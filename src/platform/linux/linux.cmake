# The Linux platform layer (a terminal through ncurses, the sound through SDL2) and the program on
# it; its package and its benchmarks. Included from the top-level CMakeLists.txt, whose folder the
# relative paths start from.

set(CURSES_NEED_NCURSES TRUE)
find_package(Curses REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)

include(src/platform/native/native.cmake)

add_library(varntess_platform_linux STATIC
  src/platform/linux/process_signals.cpp
  src/platform/linux/terminal_modes.cpp
  src/platform/linux/display_wake.cpp
  src/platform/linux/write_all.cpp
  src/platform/linux/terminal_display.cpp
  src/platform/linux/terminal_input.cpp
  src/platform/linux/terminal_keys.cpp
  src/platform/linux/byte_stream.cpp
  src/platform/linux/files.cpp
  src/platform/linux/leftover_files.cpp
  src/platform/linux/sdl_sound_device.cpp
  src/platform/linux/sdl_library.cpp
  src/platform/linux/standard_descriptors.cpp
  src/platform/linux/process_identity.cpp
  src/platform/linux/thread_stacks.cpp
  src/platform/linux/linux_machine.cpp)
target_include_directories(varntess_platform_linux PUBLIC src)
target_include_directories(varntess_platform_linux PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(varntess_platform_linux
  PUBLIC varntess_core varntess_platform_native Threads::Threads
  PRIVATE ${CURSES_LIBRARIES} ${CMAKE_DL_LIBS})
# SDL2 is loaded at run time (sdl_library.cpp): its headers are used, its library is not linked.
target_include_directories(varntess_platform_linux PRIVATE
  $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)

add_executable(varntess src/entries/linux_main.cpp)
target_compile_definitions(varntess PRIVATE VARNTESS_VERSION="${PROJECT_VERSION}")
target_link_libraries(varntess PRIVATE varntess_platform_linux)

include(cmake/packaging.cmake)

if(VARNTESS_BENCH)
  add_subdirectory(bench)
endif()
