#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/: clang's libFuzzer with ASan+UBSan) into build-fuzz/ and
# runs each for a bounded time, from the seed corpus in tests/fuzz/corpus/ and what earlier runs
# added to build-fuzz/corpus/. Fails when a target finds anything: a crash, a broken rule, a leak,
# an input that takes too long; the input is kept as build-fuzz/findings/TARGET-*.
# Installs clang and its run-time libraries where they are missing; where it cannot, it says why
# and exits with 77 (skipped).
#   scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [TARGET...]
#     -t  how long each target runs (30 s)
#     -j  how many run at once (one a core of VARNTESS_JOBS, at most one a target)
#   TARGET  terminal_keys, console_keys, music_reader, numeric_text (all of them)
# Further libFuzzer options can be given in VARNTESS_FUZZ_OPTIONS (e.g. "-max_len=8192").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=$top/build-fuzz
jobs=${VARNTESS_JOBS:-$(nproc)}
seconds=30
parallel=$jobs
all_targets=(terminal_keys console_keys music_reader numeric_text)

while getopts t:j: option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    *)
      echo "usage: scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [TARGET...]" >&2
      exit 2
      ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  case " ${all_targets[*]} " in
    *" $target "*) ;;
    *)
      echo "fuzz: no target '$target'; the targets are: ${all_targets[*]}" >&2
      exit 2
      ;;
  esac
done
[ "$parallel" -ge 1 ] || parallel=1
[ "$parallel" -le ${#targets[@]} ] || parallel=${#targets[@]}

. "$here/lib/install_packages.sh"
# The key decoder's target reads the descriptions of ncurses-term and builds the locales it lacks
# with localedef (locales).
packages=(clang cmake libncurses-dev ncurses-term locales)
if ! install_packages fuzz "${packages[@]}"; then
  echo "fuzz: SKIP: clang could not be installed"
  exit 77
fi
# libFuzzer and the sanitizers' run-time of the clang that is installed.
clang_major=$(clang++ -dumpversion | cut -d. -f1)
if ! install_packages fuzz "libclang-rt-$clang_major-dev"; then
  echo "fuzz: SKIP: libclang-rt-$clang_major-dev could not be installed"
  exit 77
fi

# At -O1 as the sanitizers advise, with line tables for their reports.
"$here/build.sh" "$build" -DCMAKE_CXX_COMPILER=clang++ -DVARNTESS_FUZZ=ON -DVARNTESS_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" || exit 1

mkdir -p "$build/findings"
run_target() {
  local target=$1 corpus=$build/corpus/$1 log=$build/findings/$1.log rc=0
  mkdir -p "$corpus"
  # New inputs go to the first folder; the seeds are read only. Long strings and sequences need
  # inputs past a kilobyte.
  # shellcheck disable=SC2086
  (cd "$build/findings" &&
    "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      ${VARNTESS_FUZZ_OPTIONS:-} "$corpus" "$top/tests/fuzz/corpus/$target") >"$log" 2>&1 || rc=$?
  echo $rc >"$build/findings/$target.status"
}

start=$SECONDS
status=0
for target in "${targets[@]}"; do
  rm -f "$build/findings/$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait
for target in "${targets[@]}"; do
  log=$build/findings/$target.log
  rc=$(cat "$build/findings/$target.status" 2>/dev/null || echo 1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  if [ $rc -eq 0 ]; then
    echo "fuzz: $target passed: ${done_line:-no summary}"
  else
    status=1
    echo "fuzz: $target FOUND something (status $rc); its log, $log, ends:"
    grep -E 'rule broken|ERROR|SUMMARY|Test unit written' "$log" | head -n 20 || tail -n 20 "$log"
  fi
done
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $parallel at a time: $((SECONDS - start)) s"
exit $status
