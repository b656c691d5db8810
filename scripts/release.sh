#!/usr/bin/env bash
# Builds every download of a release into dist/, from the commit that is checked out:
#   varntess_<version>-1_amd64.deb                  the Debian package (scripts/package.sh)
#   varntess-<version>-windows-x86_64.zip           the Windows program, its README and notices
#   varntess-<version>-windows-x86_64-setup.exe     the Windows installer (NSIS)
#   varntess-<version>-web.tar.gz                   the static web page with its notices
#   varntess-<version>.tar.gz                       the source: the commit's tree
#   SHA256SUMS                                      their checksums, for sha256sum -c
#   SHA256SUMS.asc                                  with --sign: the checksums' OpenPGP signature
#   scripts/release.sh [--sign KEYID] [--authenticode CERT.pfx]
# --sign KEYID signs SHA256SUMS with gpg's key KEYID; --authenticode CERT.pfx signs varntess.exe
# (in the zip and in the installer) and the installer with that code-signing certificate
# (scripts/lib/signing.sh: its password and a time-stamping authority).
# The same commit gives the same bytes, wherever it is cloned and whenever it is built: every time
# stamp is the last commit's (SOURCE_DATE_EPOCH), the compilers see source paths relative to the
# clone, the programs carry no link or strip time, and the archives hold their names sorted, with
# fixed times, owners and modes. Installs what it needs, as the other scripts do.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
cd "$top"

sign_key=
pfx=
while [ $# -gt 0 ]; do
  case $1 in
    --sign) sign_key=${2:?release.sh: --sign needs a key}; shift 2 ;;
    --authenticode) pfx=${2:?release.sh: --authenticode needs a certificate}; shift 2 ;;
    *) echo "usage: release.sh [--sign KEYID] [--authenticode CERT.pfx]" >&2; exit 2 ;;
  esac
done
if [ -n "$pfx" ]; then
  [ -f "$pfx" ] || { echo "release.sh: no certificate $pfx" >&2; exit 2; }
  pfx=$(cd "$(dirname "$pfx")" && pwd)/$(basename "$pfx")
fi

if ! git -C "$top" rev-parse --verify -q HEAD >/dev/null; then
  echo "release.sh: needs a git clone of varntess (the release is made from its last commit)" >&2
  exit 1
fi
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: the work tree has uncommitted changes: a release is made from a commit" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
version=$(sed -n 's/^project(varntess VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
jobs=${VARNTESS_JOBS:-$(nproc)}
dist=$top/dist
rm -rf "$dist"
mkdir -p "$dist"
echo "release.sh: varntess $version from $(git -C "$top" log -1 --format='%h, %cd' --date=iso-strict)"

. "$here/lib/install_packages.sh"
. "$here/lib/signing.sh"
packages=(g++-mingw-w64-x86-64-posix nsis zip cmake make)
[ -z "$sign_key" ] || packages+=(gnupg)
[ -z "$pfx" ] || packages+=(osslsigncode)
install_packages release "${packages[@]}"

# ---- The source: the commit's tree, with its time, owner root ----
# The modes are fixed too (git's tar.umask may be set otherwise in a user's configuration).
echo "== release: the source"
git -C "$top" -c tar.umask=0022 archive --format=tar --prefix="varntess-$version/" HEAD |
  gzip -9n >"$dist/varntess-$version.tar.gz"

# ---- The Debian package, built and checked as package.sh does ----
echo "== release: the Debian package"
# (dpkg-buildflags maps the clone's path to "." in the compiler's flags, as the package is built.)
quietly "$here/package.sh"
cp "$top"/build-release/package/varntess_*.deb "$dist/"
"$here/lib/check_notices.sh" debian "$dist"/varntess_*.deb "$top/notices/debian.txt"

# ---- The Windows program: the zip and the installer ----
echo "== release: the Windows program"
windows=$top/build-release-windows
rm -rf "$windows"
# The tests are the Windows stage's (scripts/test-windows.sh): here neither they nor Wine are
# needed.
cmake -S "$top" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/x86_64-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVARNTESS_TESTS=OFF -DVARNTESS_BENCH=OFF -DVARNTESS_WERROR=ON \
  "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$top=." >/dev/null
cmake --build "$windows" -j "$jobs" >/dev/null
"$here/lib/check_notices.sh" windows "$windows" "$top/notices/windows.txt"
cpack_options=()
if [ -n "$pfx" ]; then
  # The program is signed in CPack's staging folder, after its strip and before the installer is
  # made of it.
  {
    echo "set(signing \"$here/lib/signing.sh\")"
    echo "set(certificate \"$pfx\")"
    cat <<'SIGN'
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
foreach(program ${programs})
  execute_process(COMMAND bash -c [[. "$0" && authenticode_sign "$1" "$2"]]
                          "${signing}" "${program}" "${certificate}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "release: ${program} could not be signed")
  endif()
endforeach()
SIGN
  } >"$windows/sign_staged.cmake"
  cpack_options=(-D "CPACK_PRE_BUILD_SCRIPTS=$windows/sign_staged.cmake")
fi
(cd "$windows" && cpack -G NSIS "${cpack_options[@]}" >/dev/null)
setup=$dist/varntess-$version-windows-x86_64-setup.exe
cp "$windows/varntess-$version-windows-x86_64-setup.exe" "$setup"
[ -z "$pfx" ] || authenticode_sign "$setup" "$pfx"
# The zip from the same files, stripped as CPack strips them, with its names sorted and every
# entry's time the commit's; no extra fields (owner, other times).
stage=$windows/zip-stage
cmake --install "$windows" --prefix "$stage" --strip >/dev/null
[ -z "$pfx" ] || authenticode_sign "$stage/varntess.exe" "$pfx"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip_file=$dist/varntess-$version-windows-x86_64.zip
(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort | zip -q -X -D -9 "$zip_file" -@)

# ---- The web page ----
echo "== release: the web page"
quietly "$here/web.sh"
site=$top/build-web/site
web_stage=$top/build-web/release
web_name=varntess-$version-web
rm -rf "$web_stage"
mkdir -p "$web_stage"
cp -R "$site" "$web_stage/$web_name"
# The licence and the page's third-party notices go with the page, if its build has not put them
# there already.
[ -f "$web_stage/$web_name/LICENSE.txt" ] || cp "$top/LICENSE" "$web_stage/$web_name/LICENSE.txt"
[ -f "$web_stage/$web_name/THIRD-PARTY-NOTICES.txt" ] ||
  cp "$top/notices/web.txt" "$web_stage/$web_name/THIRD-PARTY-NOTICES.txt"
find "$web_stage/$web_name" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
  -C "$web_stage" -cf - "$web_name" | gzip -9n >"$dist/$web_name.tar.gz"
"$here/lib/check_notices.sh" web "$top/build-web/cmake" \
  "$web_stage/$web_name/THIRD-PARTY-NOTICES.txt"

# ---- The checksums ----
(cd "$dist" && sha256sum -- *.deb *.zip *.exe *.tar.gz >SHA256SUMS)
[ -z "$sign_key" ] || sign_checksums "$dist/SHA256SUMS" "$sign_key"
echo "== release: dist/"
(cd "$dist" && for file in *; do printf '%10d  %s\n' "$(stat -c %s "$file")" "$file"; done)
cat "$dist/SHA256SUMS"
