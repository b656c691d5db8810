#!/usr/bin/env bash
# Finds a component in a download that its third-party notices do not cover. What went into the
# download is read from the build itself: the linker's own account of every archive member and
# object it took (the Windows program and the web module are linked again, into a folder of the
# check's own, with a link map or a trace), or the .deb's dependencies. Each is matched against
# the table below: a component is covered when the notices hold its text (the words given); a
# linked file that no row names is a component the notices do not know, and fails too.
#   check_notices.sh windows BUILD_DIR NOTICES    the Windows program of a build (varntess.exe)
#   check_notices.sh web BUILD_DIR NOTICES        the web module of an emscripten build
#   check_notices.sh debian PACKAGE.deb NOTICES   the Debian package
# Exits 0 when every component is covered, 1 naming each one that is not.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: check_notices.sh windows|web BUILD_DIR NOTICES | debian PACKAGE.deb NOTICES" >&2
  exit 2
fi
kind=$1 input=$2 notices=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Rows: a regular expression for a linked file (archive(member) or object, by its path), the
# component, and the words of its notice (';' between several). The first row that matches a file
# decides; "own" is varntess's own code.
windows_rows=(
  '(^|/)libvarntess_[a-z_]*\.a|CMakeFiles/'
  'own' ''
  'libmingwex\.a\([^)]*-(g?dtoa|gmisc|dmisc|misc|smisc|gethex|hexnan|strto[a-z]*|ulp|sum|qnan|g_[a-z_]*|g__fmt|hd_init|mingw_pformatw?)\.o\)'
  "mingw-w64's gdtoa and printf (Lucent, David M. Gay)" 'LUCENT DISCLAIMS ALL WARRANTIES;Copyright (C) 2004, 2005 David M. Gay'
  '/libpthread\.a'
  'winpthreads' 'Copyright (c) 2011-2016 mingw-w64 project;Lockless Inc.'
  '/lib(gcc|gcc_eh|stdc\+\+)\.a|/crtbegin\.o|/crtend\.o'
  "GCC's run-time" 'GCC RUNTIME LIBRARY EXCEPTION'
  '/x86_64-w64-mingw32/lib/'
  "mingw-w64's run-time and import libraries" 'Zope Public License'
)
web_rows=(
  '(^|/)libvarntess_[a-z_]*\.a|CMakeFiles/'
  'own' ''
  '/libgmp\.a'
  'GMP' 'GNU MP (GMP);GNU Lesser General Public License, version 3'
  '/libmpfr\.a'
  'MPFR' 'GNU MPFR;GNU Lesser General Public License, version 3'
  '/wasm32-emscripten/libc\.a'
  "musl and emscripten's C library" 'Copyright (c) 2005-2020 Rich Felker;Copyright (c) 2010-2022 The Emscripten Authors'
  '/wasm32-emscripten/libemmalloc\.a'
  "emscripten's emmalloc" 'Copyright (c) 2010-2022 The Emscripten Authors'
  '/wasm32-emscripten/lib(c\+\+|c\+\+abi|compiler_rt)(-[a-z]*)?\.a'
  "LLVM's run-time" 'Apache License 2.0 with LLVM Exceptions'
  '/wasm32-emscripten/lib(stubs|noexit|standalonewasm|sockets|embind)(-[a-z]*)?\.a|/wasm32-emscripten/crt1\.o'
  "emscripten's own run-time" 'Copyright (c) 2010-2022 The Emscripten Authors'
)

# The linked files, one a line: archive(member) or an object's path.
linked_files() {
  local build=$1 link_line
  case $kind in
    windows)
      # CMake's link command of varntess.exe, with its output and its import library moved here.
      link_line=$(grep -- ' -o varntess.exe ' "$build/CMakeFiles/varntess.dir/link.txt")
      link_line=${link_line/ -o varntess.exe / -o $scratch/varntess.exe }
      link_line=${link_line/-Wl,--out-implib,libvarntess.dll.a/-Wl,--out-implib,$scratch/implib.a}
      (cd "$build" && eval "$link_line -Wl,-Map=$scratch/map") >&2
      # The map's first part lists each archive member taken, and for what; then the objects.
      sed -n '/^Archive member included/,/^Discarded input sections/p' "$scratch/map" |
        grep -oE '^[^ ]+\.a\([^)]*\)|^[^ ]+\.o' || true
      sed -n '/^Linker script and memory map/,$p' "$scratch/map" |
        grep -oE '^LOAD [^ ]+\.(a|o|obj)$' | sed 's/^LOAD //'
      ;;
    web)
      link_line=$(cat "$build/CMakeFiles/varntess_web.dir/link.txt")
      link_line=${link_line/ -o varntess.js / -o $scratch/varntess.js }
      (cd "$build" && NODE_PATH=${NODE_PATH:-/usr/share/nodejs} eval "$link_line -Wl,--trace") |
        sed 's/^wasm-ld: //'
      ;;
  esac
}

notice_holds() {
  local words=$1 word
  IFS=';' read -ra word <<<"$words"
  for word in "${word[@]}"; do
    grep -qF -- "$word" "$notices" || return 1
  done
}

uncovered=()
if [ "$kind" = debian ]; then
  # Each package it depends on is named in the notices, as Debian spells it.
  mapfile -t packages < <(dpkg-deb -f "$input" Depends | tr ',|' '\n\n' |
    sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
  [ ${#packages[@]} -gt 0 ] || { echo "check_notices: $input depends on nothing" >&2; exit 1; }
  for package in "${packages[@]}"; do
    grep -qE "(^|[^a-z0-9.+-])${package//+/\\+}([^a-z0-9.+-]|$)" "$notices" ||
      uncovered+=("the dependency $package: not named")
  done
else
  case $kind in
    windows) rows=("${windows_rows[@]}") ;;
    web) rows=("${web_rows[@]}") ;;
    *) echo "check_notices: no kind $kind (windows, web, debian)" >&2; exit 2 ;;
  esac
  mapfile -t files < <(linked_files "$input" | sort -u)
  [ ${#files[@]} -gt 0 ] || { echo "check_notices: the link named no file" >&2; exit 1; }
  declare -A seen=()
  for file in "${files[@]}"; do
    matched=0
    for ((row = 0; row < ${#rows[@]}; row += 3)); do
      [[ $file =~ ${rows[row]} ]] || continue
      matched=1
      component=${rows[row + 1]}
      if [ "$component" != own ] && [ -z "${seen[$component]:-}" ]; then
        seen[$component]=1
        notice_holds "${rows[row + 2]}" || uncovered+=("$component: its notice is missing")
      fi
      break
    done
    [ $matched -eq 1 ] || uncovered+=("$file: a component that no notice names")
  done
fi
if [ ${#uncovered[@]} -gt 0 ]; then
  echo "check_notices: $(basename "$notices") does not cover:"
  printf '  %s\n' "${uncovered[@]}"
  exit 1
fi
echo "check_notices: $(basename "$notices") covers every component of the $kind download"
