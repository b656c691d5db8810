#!/usr/bin/env bash
# Builds the Debian package from the Release build in build-release/ and checks it with lintian;
# fails on any lintian error or warning. The package is left in build-release/package/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
umask 022
"$here/build-release.sh" -DVARNTESS_WERROR=ON
out=$top/build-release/package
rm -rf "$out"
(cd "$top/build-release" && cpack -G DEB -B "$out" >/dev/null)
debs=("$out"/varntess_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: expected one varntess .deb in $out" >&2
  exit 1
fi
echo "${debs[0]}"
lintian --fail-on error,warning --display-info "${debs[0]}"
