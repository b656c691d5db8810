# Cross build for 64-bit Windows on a Debian x86-64 machine: mingw-w64's compiler with the posix
# thread model (g++-mingw-w64-x86-64-posix; the win32 model has no std::thread). The C++ run-time,
# libgcc and winpthread are linked statically, so the .exe needs no DLL beyond Windows' own. The
# tests run under Wine; ctest and gtest_discover_tests start them through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers only for the target: mingw's own tree, and a prefix of libraries built for
# it (GoogleTest, GMP) given as VARNTESS_WINDOWS_DEPS_PREFIX; programs (tmux, bash, wine) are the
# build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VARNTESS_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The 64-bit loader of Debian's Wine package is `wine` (wine64 is for a 64-bit-only prefix). Only
# the tests need it (CMakeLists.txt refuses a build with tests and no Wine): the program and its
# downloads build without. Not REQUIRED, since CMake reads this file again for each of its compiler
# checks, where an emulator given on the command line is not passed on.
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
