#!/usr/bin/env bash
# Builds varntess.exe for 64-bit Windows with mingw-w64 on Debian 12 x86-64 and runs its tests
# under Wine: the core's tests, the Windows layer's, the built program through pipes and on a
# console in tmux, the package, varntess-<version>-windows-x86_64.zip, unpacked and run, the
# installer, varntess-<version>-windows-x86_64-setup.exe, installed, run and uninstalled in a fresh
# Wine prefix, the third-party notices against what the program links, and the release's
# signatures. Installs what it needs (mingw-w64 with the posix thread model, Wine, tmux, NSIS);
# GoogleTest and GMP are built for mingw from Debian's sources into build-windows/deps/, once.
#   scripts/test-windows.sh [extra ctest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=$top/build-windows
deps=$build/deps
jobs=${VARNTESS_JOBS:-4}
start=$(date +%s)

. "$here/lib/install_packages.sh"

# ---- Packages ----
# GMP's build runs programs of its own made with the build machine's C compiler (CC_FOR_BUILD):
# a whole compiler, with its C library's headers and start files (libc6-dev).
packages=(g++-mingw-w64-x86-64-posix wine cmake tmux m4 dpkg-dev googletest gcc libc6-dev make nsis)
# The sound checks: a PulseAudio server of their own, and their program for this machine (g++).
packages+=(pulseaudio pulseaudio-utils g++ libgtest-dev libgmp-dev)
# The release's signatures, checked with a throwaway key and certificate.
packages+=(gnupg osslsigncode openssl)
if [ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ]; then
  echo "test-windows: SKIP: Wine is installed here only on Debian for x86-64"
  exit 77
fi
rc=0
install_packages test-windows "${packages[@]}" || rc=$?
if [ $rc -eq 2 ]; then
  echo "test-windows: SKIP: Wine cannot be installed here (needs apt-get, as root or through sudo)"
  exit 77
fi
[ $rc -eq 0 ] || exit 1
command -v wine >/dev/null || { echo "test-windows: SKIPPED: no wine after the install"; exit 77; }

# ---- GoogleTest and GMP for mingw, kept in build-windows/deps ----
# A step that failed: the end of the newest of its logs (the one it was writing), then exit 1.
fail_with_log() {
  local newest
  newest=$(ls -t "$@" 2>/dev/null | head -1) || true
  if [ -n "$newest" ]; then
    echo "test-windows: failed; the end of $newest:"
    tail -30 "$newest" || true
  else
    echo "test-windows: failed before writing any of its logs: $*"
  fi
  exit 1
}
toolchain=$top/cmake/x86_64-w64-mingw32.cmake
prefix=$deps/prefix
mkdir -p "$deps"
if [ ! -f "$deps/gtest.built" ]; then
  echo "== windows: GoogleTest for mingw (from /usr/src/googletest)"
  cmake -S /usr/src/googletest -B "$deps/build-gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >"$deps/gtest.log" 2>&1 &&
    cmake --build "$deps/build-gtest" -j "$jobs" >>"$deps/gtest.log" 2>&1 &&
    cmake --install "$deps/build-gtest" >>"$deps/gtest.log" 2>&1 ||
    fail_with_log "$deps/gtest.log"
  touch "$deps/gtest.built"
fi
if [ ! -f "$deps/gmp.built" ]; then
  echo "== windows: GMP for mingw (from Debian's source package)"
  enable_source_packages test-windows || exit 1
  mkdir -p "$deps/src"
  if ! compgen -G "$deps/src/gmp-*/configure" >/dev/null; then
    (cd "$deps/src" && apt-get source --download-only gmp >"$deps/gmp-source.log" 2>&1 &&
      dpkg-source --no-check -x ./gmp_*.dsc >>"$deps/gmp-source.log" 2>&1) ||
      fail_with_log "$deps/gmp-source.log"
  fi
  source=$(dirname "$(compgen -G "$deps/src/gmp-*/configure" | head -1)")
  # Debian's GMP source leaves out the manual, which its build files still name: an empty stand-in.
  if grep -q 'doc/Makefile' "$source/configure" && [ ! -f "$source/doc/Makefile.in" ]; then
    mkdir -p "$source/doc"
    printf 'all install install-data install-exec check clean distclean uninstall:\n\t@:\n' \
      >"$source/doc/Makefile.in"
  fi
  rm -rf "$deps/build-gmp"
  mkdir -p "$deps/build-gmp"
  (cd "$deps/build-gmp" &&
    "$source/configure" --host=x86_64-w64-mingw32 --build="$(gcc -dumpmachine)" \
      --prefix="$prefix" --disable-shared --enable-static --disable-cxx \
      CC=x86_64-w64-mingw32-gcc-posix CC_FOR_BUILD=gcc >configure.log 2>&1 &&
    make -j "$jobs" >make.log 2>&1 && make install >install.log 2>&1) ||
    fail_with_log "$deps"/build-gmp/{configure,make,install}.log
  touch "$deps/gmp.built"
fi

# ---- A Wine prefix of this run's own, in a fresh folder with its own HOME ----
wine_home=$(mktemp -d)
export HOME=$wine_home WINEPREFIX=$wine_home/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winealsa.drv=d"
export LANG=C.UTF-8
full=$wine_home/full
end_wine() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  mountpoint -q "$full" && as_root umount "$full"
  rm -rf "$wine_home"
}
trap end_wine EXIT
echo "== windows: a fresh Wine prefix"
# One wineserver for the whole run, kept up between the programs (each would start its own).
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1

# A full medium for the program's "Disk full": a small file system that an older E.TXT and a
# filler fill up. Only where one may be mounted; the test says it is skipped otherwise.
mkdir -p "$full"
if as_root mount -t tmpfs -o size=16k,mode=0777 tmpfs "$full" 2>/dev/null; then
  printf 'older\r\n' >"$full/E.TXT"
  head -c 65536 /dev/zero >"$full/filler" 2>/dev/null || true
  export VARNTESS_FULL_FOLDER=$full
else
  echo "test-windows: no full medium for the Disk full check (a tmpfs cannot be mounted here)"
fi

# ---- Build and tests ----
# Each check that fails is named again in the last lines.
failed=()
fail() {
  echo "FAIL: $*"
  failed+=("$*")
}
echo "== windows: configure and build in $build"
# The tests are configured on: a plain build of the program in the same folder may have turned
# them off.
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DVARNTESS_WINDOWS_DEPS_PREFIX="$prefix" \
  -DVARNTESS_TESTS=ON -DVARNTESS_WERROR=ON -DVARNTESS_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "== windows: ctest under Wine"
# A test that fails is run once more: in one loaded run a test program under Wine ended at once
# (0.01 s, where its start alone takes 0.07 s) without a line of output, which is Wine's start
# and not the test. The core's tests run natively too, in the other stages, with no second chance.
# A run of no tests fails (--no-tests=error). The tests that failed are named from ctest's log.
if ! ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2 \
  --no-tests=error "$@"; then
  failed_tests=$(sed -n 's/^[0-9]*:\(.*\)$/\1/p' "$build/Testing/Temporary/LastTestsFailed.log" \
    2>/dev/null | tr '\n' ' ')
  fail "ctest: ${failed_tests:-no test ran}"
fi
echo "== windows: the sound through Wine's PulseAudio driver, recorded"
"$top/tests/platform/windows/scripts/wine_sound.sh" "$build/varntess.exe" "$top/build-wine-sound" ||
  [ $? -eq 77 ] || fail "the Wine sound checks"

# ---- The packages: the zip unpacked and run, the installer installed, run and uninstalled ----
echo "== windows: the packages"
(cd "$build" && cpack -G "ZIP;NSIS" >/dev/null) || fail "cpack"
version=$(sed -n 's/^project(varntess VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
zip=$build/varntess-$version-windows-x86_64.zip
setup=$build/varntess-$version-windows-x86_64-setup.exe
unpacked=$(mktemp -d)
if [ -f "$zip" ] && (cd "$unpacked" && cmake -E tar xf "$zip"); then
  listing=$(cd "$unpacked" && find . -type f | sort | tr '\n' ' ')
  [ "$listing" = "./LICENSE.txt ./README.txt ./THIRD-PARTY-NOTICES.txt ./varntess.exe " ] ||
    fail "the package holds: $listing"
  # The user's texts: plain text with CR LF line ends; the README names this version.
  for text in LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt; do
    [ "$(grep -c $'\r$' "$unpacked/$text")" = "$(wc -l <"$unpacked/$text")" ] ||
      fail "$text has a line without CR LF"
  done
  [ "$(head -1 "$unpacked/README.txt")" = "varntess $version for Windows"$'\r' ] &&
    [ "$(wc -l <"$unpacked/README.txt")" -le 150 ] ||
    fail "README.txt is not the user's text of version $version"
  # The program's resources: the version, the manifest's settings, the icon.
  resources=$(x86_64-w64-mingw32-windres -i "$unpacked/varntess.exe" -O rc 2>/dev/null || true)
  for resource in "VALUE \"ProductVersion\", \"$version\"" "VALUE \"LegalCopyright\"" \
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" "UTF-8</activeCodePage>" "true</longPathAware>" \
    "RT_GROUP_ICON"; do
    grep -qF "$resource" <<<"$resources" || fail "varntess.exe has no $resource"
  done
  VARNTESS_PROGRAM=$unpacked/varntess.exe wine "$build/tests/varntess_windows_program_tests.exe" \
    --gtest_filter='Program.KeyOnStandardInput*:Program.HelpVersion*' --gtest_brief=1 ||
    fail "the unpacked program"
  echo "test-windows: $(basename "$zip"), $(stat -c %s "$zip") bytes; varntess.exe" \
    "$(stat -c %s "$unpacked/varntess.exe") bytes"
else
  fail "no package $zip"
fi
rm -rf "$unpacked"
if [ -f "$setup" ]; then
  echo "test-windows: $(basename "$setup"), $(stat -c %s "$setup") bytes"
  "$top/tests/platform/windows/scripts/installer_checks.sh" "$setup" "$build/tests/install_probe.exe" \
    "$version" || fail "the installer checks"
else
  fail "no installer $setup"
fi
echo "== windows: the notices and the signatures"
"$top/scripts/lib/check_notices.sh" windows "$build" "$top/notices/windows.txt" ||
  fail "the notices"
if [ -f "$setup" ]; then
  "$top/tests/platform/windows/scripts/signature_checks.sh" "$build/varntess.exe" "$setup" \
    "$version" || fail "the signatures"
fi

# ---- Figures of a whole run under Wine ----
run_dir=$(mktemp -d)
TIMEFORMAT=%R
wine_start=$( { time wine "$build/varntess.exe" --version >/dev/null; } 2>&1)
whole_run=$( { time (cd "$run_dir" && echo | wine "$build/varntess.exe" >/dev/null); } 2>&1)
rm -rf "$run_dir"
echo "test-windows: a whole run, key on standard input: ${whole_run} s under Wine (Wine's start" \
  "and end alone, --version: ${wine_start} s)"
echo "== windows: $(($(date +%s) - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "test-windows: ${#failed[@]} failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "test-windows: every check passed"
