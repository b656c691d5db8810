#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build and the ASan+UBSan build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
"$here/setup.sh"
jobs=$(nproc)
status=0
for variant in build build-asan; do
  extra=()
  [ "$variant" = build-asan ] && extra=(-DVARNTESS_SANITIZE=ON)
  echo "== $variant"
  "$here/build.sh" "$top/$variant" "${extra[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/$variant" --output-on-failure -j "$jobs" || status=1
done
if [ -x "$(command -v clang-format)" ]; then
  echo "== format"
  if ! (cd "$top" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror); then
    echo "clang-format: files differ from .clang-format"
    status=1
  fi
fi
echo "== package"
"$here/package.sh" || status=1
exit $status
