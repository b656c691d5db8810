#!/usr/bin/env bash
# Builds the report as a static web page in build-web/site/: index.html, its scripts and the
# WebAssembly module. Installs what is missing first (Debian's emscripten and the source packages
# of GMP and MPFR, which are built for WebAssembly here and kept in build-web/deps/ so that a second
# run only rebuilds the program). Serve the folder with any static file server, for example
#   python3 -m http.server -d build-web/site 8000
#   scripts/web.sh [--checked] [--version VERSION --site FOLDER]
# --checked also builds the module with its memory accesses and stack checked; --version and
# --site make a site that says it is VERSION in FOLDER (the page's checks serve two, to see an
# update reach a visitor), in place of the release's in build-web/site/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-web
deps=$out/deps
jobs=${VARNTESS_JOBS:-2}
checked=
site_version=
site=$out/site
while [ $# -gt 0 ]; do
  case $1 in
    --checked) checked=1 ;;
    --version) site_version=$2; shift ;;
    --site) site=$2; shift ;;
    *) echo "web.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

. "$root/scripts/lib/install_packages.sh"

# ---- Packages ----
# GMP and MPFR are built from Debian's source packages.
enable_source_packages web
install_packages web emscripten dpkg-dev cmake make python3

# Debian's emscripten runs its JavaScript tools with the system node, which finds the modules that
# Debian installs for them only through NODE_PATH. A node with a built-in fetch makes emscripten's
# output take the browser's way of loading its .wasm; the configure checks of GMP and MPFR run such
# output under node, so the built-in fetch is turned off.
export NODE_PATH=/usr/share/nodejs
if node --help 2>/dev/null | grep -q -- --no-experimental-fetch; then
  export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
fi

# ---- GMP and MPFR for WebAssembly, from Debian's source packages ----
# Generic C (no assembly) for a host that configure does not know; static libraries only.
build_dep() {
  local package=$1 folder=$1
  shift
  local stamp=$deps/$folder-64-bit-limbs-mapped.built
  if [ -f "$stamp" ]; then
    return
  fi
  mkdir -p "$deps/src"
  if ! compgen -G "$deps/src/$folder-*/configure" >/dev/null; then
    (cd "$deps/src" && apt-get source --download-only "$package" >/dev/null &&
      dpkg-source --no-check -x ./"${package}"_*.dsc >/dev/null)
  fi
  local source
  source=$(dirname "$(compgen -G "$deps/src/$folder-*/configure" | head -1)")
  # Debian's GMP source leaves out the manual, which its build files still name: an empty stand-in.
  if grep -q 'doc/Makefile' "$source/configure" && [ ! -f "$source/doc/Makefile.in" ]; then
    mkdir -p "$source/doc"
    printf 'all install install-data install-exec check clean distclean uninstall:\n\t@:\n' \
      >"$source/doc/Makefile.in"
  fi
  local build=$deps/build-$folder
  rm -rf "$build"
  mkdir -p "$build"
  (cd "$build" &&
    emconfigure "$source/configure" --host=none --build="$(gcc -dumpmachine)" \
      --prefix="$deps/prefix" --disable-shared --enable-static "$@" CFLAGS="-O2 $prefix_map" \
      >"$build/configure.log" 2>&1 || { tail -40 "$build/configure.log"; exit 1; }
    emmake make -j"$jobs" >"$build/make.log" 2>&1 || { tail -40 "$build/make.log"; exit 1; }
    emmake make install >"$build/install.log" 2>&1)
  touch "$stamp"
}
# Source file names go into the module (the libraries' assertions name them) relative to the
# clone, so that the same sources give the same module wherever they are built.
prefix_map="-ffile-prefix-map=$root=."
# The double-extended backend keeps a 64-bit significand in one limb: GMP's generic C takes
# `long long` limbs when asked (`limb`, read by its configure), also where `long` has 32 bits.
export limb=longlong
build_dep gmp --disable-assembly --disable-cxx CC_FOR_BUILD=gcc
build_dep mpfr4 --with-gmp="$deps/prefix" --disable-thread-safe --disable-float128 \
  --disable-decimal-float

# ---- The program and the page ----
# configure TREE [options]: the web build in build-web/TREE.
configure() {
  local tree=$1
  shift
  emcmake cmake -S "$root" -B "$out/$tree" -DCMAKE_BUILD_TYPE=Release -DVARNTESS_WERROR=ON \
    -DCMAKE_CXX_FLAGS="$prefix_map" \
    -DVARNTESS_TESTS=OFF -DVARNTESS_BENCH=OFF -DVARNTESS_ARITHMETIC=mpfr \
    -DVARNTESS_MPFR_INCLUDE_DIR="$deps/prefix/include" \
    -DVARNTESS_MPFR_LIBRARY="$deps/prefix/lib/libmpfr.a" \
    -DVARNTESS_GMP_LIBRARY="$deps/prefix/lib/libgmp.a" "$@" >"$out/$tree-configure.log" 2>&1 ||
    { tail -40 "$out/$tree-configure.log"; exit 1; }
}
configure cmake -DVARNTESS_WEB_SITE_DIR="$site" -DVARNTESS_WEB_VERSION="$site_version"
cmake --build "$out/cmake" -j"$jobs" --target varntess_web_site
# With --checked, also the module with its memory accesses and stack checked and the program's own
# preconditions (VARNTESS_ASSERT) on, in a tree of its own, build-web/cmake-checked/checked/ (the
# page's checks run it).
if [ -n "$checked" ]; then
  configure cmake-checked -DVARNTESS_ASSERTS=ON -DVARNTESS_WEB_SITE_DIR="$out/cmake-checked/site"
  cmake --build "$out/cmake-checked" -j"$jobs" --target varntess_web_checked
fi
echo "The page is in $site (serve it with: python3 -m http.server -d $site 8000)"
