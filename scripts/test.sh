#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the ASan+UBSan build and the core alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
"$here/setup.sh"
jobs=$(nproc)
status=0
# The program with its tests, the same under ASan+UBSan, the same on the software arithmetic
# (MPFR) in place of the x87 unit, and the core alone: built without the platform layer and with
# SDL2 and ncurses out of reach, it shows that the core needs neither.
for variant in build build-asan build-mpfr build-core; do
  extra=(-DVARNTESS_WERROR=ON)
  [ "$variant" = build-asan ] && extra+=(-DVARNTESS_SANITIZE=ON)
  [ "$variant" = build-mpfr ] && extra+=(-DVARNTESS_ARITHMETIC=mpfr)
  [ "$variant" = build-core ] && extra+=(-DVARNTESS_CORE_ONLY=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON
                                         -DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON)
  echo "== $variant"
  "$here/build.sh" "$top/$variant" "${extra[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$top/tests/support/sound_libraries.lsan:print_suppressions=0 \
    ctest --test-dir "$top/$variant" --output-on-failure -j "$jobs" || status=1
done
if [ -x "$(command -v clang-format)" ]; then
  echo "== format"
  if ! (cd "$top" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror); then
    echo "clang-format: files differ from .clang-format"
    status=1
  fi
fi
echo "== aarch64"
"$here/test-aarch64.sh" || status=1
echo "== windows"
"$here/test-windows.sh" || [ $? -eq 77 ] || status=1
echo "== web"
"$top/tests/web/run_web_tests.sh" "$top/build/varntess" || [ $? -eq 77 ] || status=1
echo "== package"
"$here/package.sh" || status=1
exit $status
