#!/usr/bin/env bash
# Times whole runs of varntess with a key supplied in advance and the report going to a file, as
# `printf x | varntess > report.txt` runs it, and compares the median wall time with the model:
# 8339 ticks of 2048 cycles of the 1,193,180 Hz clock from the opening tune's first note to the
# key wait (14.313 s). Also reports the CPU time as a share of the wall time.
#
#   bench/run_bench.sh [path/to/varntess] [runs]
#
# The sound goes wherever it would for a user; without a sound device the silent clock keeps time.
set -euo pipefail
binary=${1:-build/varntess}
runs=${2:-5}
binary=$(readlink -f "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
model=$(awk 'BEGIN { printf "%.3f", 8339 * 2048 / 1193180 }')

: > "$work/times"
for ((i = 1; i <= runs; i++)); do
  (
    cd "$work"
    TIMEFORMAT='%R %U %S'
    { time (printf x | "$binary" > report.txt 2> errors.txt); } 2>> "$work/times"
  )
done

sort -n -k1 "$work/times" | awk -v model="$model" -v runs="$runs" '
  { wall[NR] = $1; cpu[NR] = $2 + $3 }
  END {
    mid = int((NR + 1) / 2)
    w = wall[mid]
    printf "runs: %d\n", runs
    printf "median wall time: %.3f s (model %.3f s, %+.2f%%)\n", w, model, (w - model) / model * 100
    printf "CPU time of that run: %.3f s, %.2f%% of its wall time\n", cpu[mid], cpu[mid] / w * 100
    for (i = 1; i <= NR; i++) { printf "  run: wall %.3f s, cpu %.3f s\n", wall[i], cpu[i] }
  }'
