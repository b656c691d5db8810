#!/usr/bin/env bash
# Installs what varntess needs on Debian 12 with apt-get, through sudo when not run as root:
#   setup.sh build   what building and running the program need
#   setup.sh test    that, and what the tests and the package check need (the default)
set -euo pipefail
buildPackages=(build-essential cmake libncurses-dev libsdl2-dev)
# Without an x87 unit the arithmetic is computed in software on GNU MPFR.
[ "$(uname -m)" = x86_64 ] || buildPackages+=(libmpfr-dev)
testPackages=(libgtest-dev googletest libgmp-dev libmpfr-dev tmux util-linux procps ncurses-term
              clang-format file dpkg-dev lintian pulseaudio pulseaudio-utils locales xterm xvfb
              xdotool x11-apps netpbm)
case "${1:-test}" in
  build) packages=("${buildPackages[@]}") ;;
  test) packages=("${buildPackages[@]}" "${testPackages[@]}") ;;
  *)
    echo "usage: setup.sh [build|test]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

asRoot=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "varntess needs these packages; as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  asRoot=(sudo)
fi
# apt-get's and dpkg's own output is shown only when they fail.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "setup: installing ${missing[*]}" >&2
if ! { "${asRoot[@]}" apt-get -qq update &&
  "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -qq install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: apt-get failed; install these packages and try again: ${missing[*]}" >&2
  exit 1
fi
