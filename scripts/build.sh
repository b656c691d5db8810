#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [extra cmake arguments]; VARNTESS_JOBS sets
# the parallel jobs (all cores).
set -euo pipefail
dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "${VARNTESS_JOBS:-$(nproc)}" >&2
