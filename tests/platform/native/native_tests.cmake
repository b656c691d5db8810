# What every native platform's tests share, included from tests/CMakeLists.txt in a build with a
# native platform layer (whose folder the relative paths start from).

# The native sound output builds on the C++ standard library alone: with its own include paths and
# prelude, a source that reaches for a header of the operating system, the terminal or the sound
# libraries does not compile (the refusal's own message says so), nor one that reaches into a
# platform layer.
set(native_flags -std=c++20 -fsyntax-only -DVARNTESS_ARITHMETIC_${arithmetic}=1
                 -isystem ${VARNTESS_NATIVE_FORBIDDEN_HEADERS} -include ${VARNTESS_NATIVE_PRELUDE}
                 -I${VARNTESS_NATIVE_INCLUDE_ROOT} -I${VARNTESS_CORE_INCLUDE_ROOT})
foreach(forbidden "<unistd.h>" "<sys/types.h>" "<pthread.h>" "<dlfcn.h>" "<SDL.h>" "<windows.h>"
                  "<audioclient.h>")
  string(MAKE_C_IDENTIFIER "${forbidden}" label)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/native_include_probe_${label}.cpp)
  file(WRITE ${probe} "#include ${forbidden}\n")
  add_test(NAME native.refuses_include_${label} COMMAND ${CMAKE_CXX_COMPILER} ${native_flags} ${probe})
  set_tests_properties(native.refuses_include_${label} PROPERTIES
    PASS_REGULAR_EXPRESSION "is a platform header, refused in the native sound output"
    LABELS platform)
endforeach()
set(probe ${CMAKE_CURRENT_BINARY_DIR}/native_include_probe_platform_linux.cpp)
file(WRITE ${probe} "#include \"platform/linux/sdl_library.h\"\n")
add_test(NAME native.refuses_include_platform_linux
         COMMAND ${CMAKE_CXX_COMPILER} ${native_flags} ${probe})
set_tests_properties(native.refuses_include_platform_linux PROPERTIES
  PASS_REGULAR_EXPRESSION "sdl_library.h'?:? (No such file|file not found)" LABELS platform)
add_test(NAME native.compiles_its_own_headers
         COMMAND ${CMAKE_CXX_COMPILER} ${native_flags} -I${VARNTESS_MPFR_INCLUDE_DIR}
                 ${CMAKE_CURRENT_SOURCE_DIR}/support/native_headers_probe.cpp)
set_tests_properties(native.compiles_its_own_headers PROPERTIES LABELS platform)

# The native output's own units, with the device of a machine without sound: built and run on
# every native platform.
varntess_test_program(varntess_native_tests
  SOURCES
    platform/native/silent_clock_time_test.cpp
    platform/native/no_sound_device_test.cpp
  LIBRARIES varntess_platform_native varntess_no_sound_device
  LABEL platform)
