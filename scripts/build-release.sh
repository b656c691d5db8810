#!/usr/bin/env bash
# Configures build-release/ as the package is built (Release, the distribution's hardening flags,
# no tests) and builds only the program: gives build-release/varntess. Extra arguments go to
# cmake (the package's check passes -DVARNTESS_WERROR=ON).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# Fortify, stack protector, PIE, full RELRO and immediate binding, as dpkg-buildflags gives them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$top" -B "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DVARNTESS_TESTS=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DVARNTESS_WERROR=OFF "$@" >/dev/null
cmake --build "$top/build-release" --target varntess -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
