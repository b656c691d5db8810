# The Linux platform layer's tests and the tests of the program built on it, included from
# tests/CMakeLists.txt in the Linux build (whose folder the relative paths start from).

varntess_test_program(varntess_platform_tests
  SOURCES
    platform/linux/console_test.cpp
    platform/linux/terminal_keys_test.cpp
    platform/linux/print_files_test.cpp
    platform/linux/leftover_files_test.cpp
    platform/linux/sdl_sound_device_test.cpp
    platform/linux/standard_descriptors_test.cpp
    platform/native/sound_output_test.cpp
  LIBRARIES varntess_platform_linux
  LABEL platform)

varntess_test_program(varntess_e2e_tests
  SOURCES
    platform/linux/runs/program_test.cpp
    platform/linux/runs/standard_descriptors_test.cpp
    platform/linux/runs/thread_limits_test.cpp
    platform/linux/runs/process_stop_test.cpp
  LIBRARIES varntess_core
  LABEL e2e
  PROPERTIES COST 10)
target_compile_definitions(varntess_e2e_tests PRIVATE
  VARNTESS_BINARY="$<TARGET_FILE:varntess>"
  VARNTESS_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/support/sound_libraries.lsan"
  VARNTESS_VERSION="${PROJECT_VERSION}"
  VARNTESS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(varntess_e2e_tests varntess)

# The built program through a PulseAudio server of the test's own, its sink's monitor recorded.
# Each test has a server of its own; the ones that make every core busy run alone, so that their
# busy machine is no other test's machine.
varntess_test_program(varntess_sound_server_tests
  SOURCES platform/linux/runs/sound_server_test.cpp
  LIBRARIES varntess_core
  LABEL realtime
  PROPERTIES COST 30
  SERIAL_FILTER "*EveryCoreBusy*")
target_compile_definitions(varntess_sound_server_tests PRIVATE
  VARNTESS_BINARY="$<TARGET_FILE:varntess>"
  VARNTESS_LSAN_SUPPRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/support/sound_libraries.lsan")
add_dependencies(varntess_sound_server_tests varntess)

# A small program that takes the console and shows the keys it polls, for the terminal checks of
# tests/platform/linux/scripts; they find it through VARNTESS_CONSOLE_PROBE.
add_executable(console_probe platform/linux/console_probe.cpp)
target_link_libraries(console_probe PRIVATE varntess_platform_linux)

# Scripted checks that drive the built program as a user does (a real terminal in tmux).
foreach(name console_fallbacks console_keys console_signals out_of_memory program_terminal
             terminal_keys xterm_keys)
  add_test(NAME script.${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/scripts/${name}.sh
                   $<TARGET_FILE:varntess>)
  set_tests_properties(script.${name} PROPERTIES
    TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS terminal COST 20
    ENVIRONMENT "VARNTESS_CONSOLE_PROBE=$<TARGET_FILE:console_probe>")
endforeach()

# The Debian package of this build and its dependencies.
add_test(NAME script.package_depends
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/linux/scripts/package_depends.sh
                 ${PROJECT_BINARY_DIR} $<TARGET_FILE:varntess>)
set_tests_properties(script.package_depends PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS e2e)
