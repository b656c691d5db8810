#!/usr/bin/env bash
# The Debian package of a build depends on what the program needs to run, also on the package of
# the sound library that the program loads only when it runs (the scan of the libraries it links
# cannot see that one): installed alone, it plays its tunes.
# Usage: package_depends.sh BUILD_DIRECTORY PROGRAM
set -euo pipefail
build=$1
program=$2
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-query; do
  command -v "$tool" >/dev/null || { echo "needs $tool (dpkg-dev)"; exit 77; }
done
# The library name the program loads, as it stands in the program, and the package of this
# machine that holds that library.
library=$(grep -a -o -m1 'libSDL2[-.0-9]*\.so\.[0-9]*' "$program" | head -1)
[ -n "$library" ] || { echo "no sound library name found in $program"; exit 1; }
owner=$(dpkg-query -S "*/$library" 2>/dev/null | head -1 | cut -d: -f1) || true
[ -n "$owner" ] || { echo "no installed package holds $library"; exit 77; }
out=$(mktemp -d /tmp/varntess-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
debs=("$out"/varntess_*.deb)
depends=$(dpkg-deb -f "${debs[0]}" Depends)
echo "$library is in $owner; the package depends on: $depends"
# Each dependency as "name" or "name (relation version)", separated by ", ".
entry=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -E "^$owner( |$)" || true)
[ -n "$entry" ] || { echo "FAIL: the package does not depend on $owner"; exit 1; }
# The version it asks for is one that the machine's own library, which the tests ran on, meets.
installed=$(dpkg-query -W -f='${Version}\n' "$owner" | head -1)
if [[ $entry =~ \((..?)\ (.*)\) ]]; then
  relation=${BASH_REMATCH[1]}
  wanted=${BASH_REMATCH[2]}
  case $relation in ">=") op=ge ;; ">>") op=gt ;; "=") op=eq ;; *) echo "FAIL: relation $relation"; exit 1 ;; esac
  dpkg --compare-versions "$installed" "$op" "$wanted" ||
    { echo "FAIL: $owner $installed here does not meet $entry"; exit 1; }
fi
echo "ok: $entry (here $installed)"
