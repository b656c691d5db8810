#!/usr/bin/env bash
# Builds and runs the tune player's benchmark: the opening tune through SDL's disk driver (its
# length against the 4489 ticks of its entries and the CPU time per second of sound), the speaker
# renderer alone (CPU time per second of sound) and on the silent clock (wall time against 4490
# ticks).
#
#   bench/tune_bench.sh [build-dir] [--disk-only]
set -euo pipefail
build=${1:-build}
shift || true
cmake --build "$build" -j"$(nproc)" --target varntess_tune_bench >/dev/null
"$build/bench/varntess_tune_bench" "$@" 2> >(grep -v '^CRITICAL:' >&2)
