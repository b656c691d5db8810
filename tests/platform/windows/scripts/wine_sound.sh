#!/usr/bin/env bash
# The Wine sound checks of the Windows program: builds the check program for this machine (the
# core alone, in a build folder of its own) and runs it against the given varntess.exe, under
# Wine with Wine's PulseAudio driver and a PulseAudio server of the check's own.
#   wine_sound.sh VARNTESS_EXE [BUILD_DIR]
# Needs wine, pulseaudio and pulseaudio-utils (parec), GoogleTest and GMP. Exits 77 when wine or
# PulseAudio is missing.
set -euo pipefail
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
  echo "usage: wine_sound.sh VARNTESS_EXE [BUILD_DIR]" >&2
  exit 2
fi
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../../../.." && pwd)
build=${2:-$top/build-wine-sound}
for tool in wine wineserver pulseaudio parec pactl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wine_sound: $tool is not installed; the Wine sound checks are left out" >&2
    exit 77
  fi
done
cmake -S "$top" -B "$build" -DVARNTESS_WERROR=ON -DVARNTESS_PLATFORM=none -DVARNTESS_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON \
  -DVARNTESS_WINDOWS_PROGRAM="$exe" >/dev/null
cmake --build "$build" --target varntess_wine_sound_tests -j 4 >/dev/null
# The whole output: the figures of each check come with it.
exec ctest --test-dir "$build" -L windows -V
