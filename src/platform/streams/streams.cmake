# The program on the standard streams alone, with no sound device (doc/hacking.md's example port).
include(src/platform/native/native.cmake)
add_executable(varntess src/entries/streams_main.cpp src/platform/streams/streams_machine.cpp)
target_include_directories(varntess PRIVATE src)
target_compile_definitions(varntess PRIVATE VARNTESS_VERSION="${PROJECT_VERSION}")
target_link_libraries(varntess PRIVATE varntess_platform_native varntess_no_sound_device)
