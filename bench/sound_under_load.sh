#!/usr/bin/env bash
# The whole run's sound through a PulseAudio server of its own, recorded and checked tone by tone
# (as the realtime tests do) while twice as many busy loops as the cores it may use keep them
# busy: how many of the captures at each sink rate came out clean. A measurement, not a test:
# whether real-time sound holds on a busy machine depends on what else the machine runs. Pin it
# to measure on a few cores (taskset -c 0,1 bench/sound_under_load.sh build 5).
#
#   bench/sound_under_load.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-3}
cmake --build "$build" -j"$(nproc)" --target varntess_sound_server_tests varntess >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$build/tests/varntess_sound_server_tests" --gtest_also_run_disabled_tests \
  --gtest_filter='*DISABLED_WholeRunStaysCleanOnAMachineWithEveryCoreBusy*' \
  --gtest_repeat="$runs" >"$log" 2>&1 || true
for rate in 48000 44100; do
  clean=$(grep -c "^\[       OK \] .*Busy/${rate}Hz" "$log" || true)
  failed=$(grep -c "^\[  FAILED  \] .*Busy/${rate}Hz.* ms)" "$log" || true)
  echo "${rate} Hz: $clean of $((clean + failed)) captures clean"
done
