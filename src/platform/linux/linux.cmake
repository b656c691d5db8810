# The Linux platform layer (a terminal through ncurses, the sound through SDL2) and the program on
# it; its package and its benchmarks.

set(CURSES_NEED_NCURSES TRUE)
find_package(Curses REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)

set(linux_dir ${PROJECT_SOURCE_DIR}/src/platform/linux)

add_library(varntess_platform_linux STATIC
  ${linux_dir}/terminal_guard.cpp
  ${linux_dir}/terminal_display.cpp
  ${linux_dir}/terminal_input.cpp
  ${linux_dir}/byte_stream.cpp
  ${linux_dir}/files.cpp
  ${linux_dir}/sound_output.cpp
  ${linux_dir}/sdl_library.cpp
  ${linux_dir}/linux_machine.cpp)
target_include_directories(varntess_platform_linux PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_include_directories(varntess_platform_linux PRIVATE ${CURSES_INCLUDE_DIRS})
target_link_libraries(varntess_platform_linux
  PUBLIC varntess_core Threads::Threads
  PRIVATE ${CURSES_LIBRARIES} ${CMAKE_DL_LIBS})
# SDL2 is loaded at run time (sdl_library.cpp): its headers are used, its library is not linked.
target_include_directories(varntess_platform_linux PRIVATE
  $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)

add_executable(varntess ${PROJECT_SOURCE_DIR}/src/entries/linux_main.cpp)
target_compile_definitions(varntess PRIVATE VARNTESS_VERSION="${PROJECT_VERSION}")
target_link_libraries(varntess PRIVATE varntess_platform_linux)

include(${PROJECT_SOURCE_DIR}/cmake/packaging.cmake)

if(VARNTESS_BENCH)
  add_subdirectory(${PROJECT_SOURCE_DIR}/bench ${PROJECT_BINARY_DIR}/bench)
endif()
