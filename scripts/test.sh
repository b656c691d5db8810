#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh), then runs the named stages in this order, or all
# of them when none is named (as CI runs it), and ends with one line for each: passed, FAILED, or
# skipped (a stage that cannot run here exits with 77 and says why).
#   build     the program and its tests in build/, every test but the web page's
#   asan      the same under ASan+UBSan in build-asan/
#   mpfr      the same on the software arithmetic (GNU MPFR) in place of the x87 unit, in build-mpfr/
#             (but for the whole runs through a sound server and the tmux checks)
#   core-only the core alone (the platform none) in build-core/: SDL2 and ncurses out of reach
#   streams   the example port on the standard streams in build-streams/: the core's tests and
#             whole runs of its program
#   format    the sources against .clang-format
#   fuzz      the fuzz targets built with clang's libFuzzer, each run for 30 s (scripts/fuzz.sh)
#   aarch64   the aarch64 build's tests under qemu (scripts/test-aarch64.sh)
#   windows   the Windows program built with mingw-w64 and its tests under Wine (scripts/test-windows.sh)
#   web       the web page built and checked in browsers against build/varntess
#   package   the Debian package built and checked with lintian (scripts/package.sh)
#   ./scripts/test.sh [STAGE...]      e.g. ./scripts/test.sh core-only asan web
# Each build is made with warnings as errors; VARNTESS_JOBS sets the parallel jobs (all cores).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
stages=(build asan mpfr core-only streams format fuzz aarch64 windows web package)
export VARNTESS_JOBS=${VARNTESS_JOBS:-$(nproc)}

chosen=()
for name in "$@"; do
  case " ${stages[*]} " in
    *" $name "*) chosen+=("$name") ;;
    *)
      echo "test.sh: no stage '$name'; the stages are: ${stages[*]}" >&2
      exit 2
      ;;
  esac
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${stages[@]}")

# A stage runs in a subshell whose status is tested, where `set -e` does not hold: each step's
# failure is returned explicitly.

# One build tree with its tests (the web page's checks are the web stage's); ctest_selection
# narrows the tests where a stage sets it.
ctest_selection=()
# The test builds keep line tables only (-g1): enough for the sanitizers' reports and a debugger's
# backtrace, and a fifth less to compile than full debug information.
optimised_flags="-O2 -g1 -DNDEBUG"
build_and_test() {
  local dir=$top/$1
  shift
  "$here/build.sh" "$dir" -DVARNTESS_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$optimised_flags" \
    "$@" || return 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$top/tests/support/sound_libraries.lsan:print_suppressions=0 \
    ctest --test-dir "$dir" --output-on-failure -j "$VARNTESS_JOBS" "${ctest_selection[@]}"
}

run_stage() {
  case $1 in
    build) build_and_test build ;;
    asan)
      # At -O1, as the sanitizers advise (this later setting wins): it compiles in four fifths of
      # the time of -O2, and the tests take as long.
      build_and_test build-asan -DVARNTESS_SANITIZE=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
      ;;
    mpfr)
      # The software arithmetic changes how the digits are computed and nothing of the sound or
      # the terminal: every test but the whole runs timed through a sound server and the tmux
      # checks, which the build and asan stages run (the end-to-end runs' golden transcript and
      # E.TXT show its digits).
      ctest_selection=(-LE 'realtime|terminal')
      build_and_test build-mpfr -DVARNTESS_ARITHMETIC=mpfr
      ;;
    core-only)
      build_and_test build-core -DVARNTESS_PLATFORM=none -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON
      ;;
    streams)
      # The port of doc/hacking.md's guide, as the guide builds it: on the standard libraries
      # alone, SDL2 and ncurses out of reach.
      build_and_test build-streams -DVARNTESS_PLATFORM=streams \
        -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON
      ;;
    format)
      command -v clang-format >/dev/null || { echo "SKIP: clang-format is not installed"; return 77; }
      (cd "$top" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror) ||
        { echo "clang-format: files differ from .clang-format"; return 1; }
      ;;
    fuzz) "$here/fuzz.sh" ;;
    aarch64) "$here/test-aarch64.sh" ;;
    windows) "$here/test-windows.sh" ;;
    web)
      # The native program of build/ is the reference (brought up to date; the build stage's
      # tests are not run again).
      "$here/build.sh" "$top/build" -DVARNTESS_WERROR=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$optimised_flags" || return 1
      "$top/tests/platform/web/runs/run_web_tests.sh" "$top/build/varntess"
      ;;
    package) "$here/package.sh" ;;
  esac
}

"$here/setup.sh"
results=()
status=0
for stage in "${chosen[@]}"; do
  echo "== $stage"
  start=$SECONDS
  rc=0
  (run_stage "$stage") || rc=$?
  case $rc in
    0) result=passed ;;
    77) result=skipped ;;
    *)
      result=FAILED
      status=1
      ;;
  esac
  results+=("$(printf '%-9s %-7s %4d s' "$stage" "$result" $((SECONDS - start)))")
done
echo "== stages"
printf '%s\n' "${results[@]}"
exit $status
