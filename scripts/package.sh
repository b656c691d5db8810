#!/usr/bin/env bash
# Builds the Debian package from the Release build in build-release/ and checks it with lintian;
# fails on any lintian error or warning. The package is left in build-release/package/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
umask 022
# What building needs (as run.sh installs it) and what packaging adds: CPack's DEB generator reads
# the program with `file` and its libraries with dpkg-shlibdeps, and lintian checks the result.
"$here/setup.sh" build
. "$here/lib/install_packages.sh"
install_packages package file dpkg-dev lintian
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
# Every library the package depends on has its notice.
"$here/lib/check_notices.sh" debian "${debs[0]}" "$top/notices/debian.txt"
