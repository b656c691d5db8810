#!/usr/bin/env bash
# Installs what varntess needs on Debian 12 with apt-get, through sudo when not run as root
# (scripts/lib/install_packages.sh):
#   setup.sh build   what building and running the program need
#   setup.sh test    that, and what the tests and the package check need (the default)
set -euo pipefail
buildPackages=(build-essential cmake libncurses-dev libsdl2-dev)
# Without an x87 unit the arithmetic is computed in software on GNU MPFR.
[ "$(uname -m)" = x86_64 ] || buildPackages+=(libmpfr-dev)
testPackages=(libgtest-dev googletest libgmp-dev libmpfr-dev tmux util-linux procps ncurses-term acl
              clang-format file dpkg-dev lintian pulseaudio pulseaudio-utils locales xterm xvfb
              xdotool x11-apps x11-xkb-utils netpbm strace)
case "${1:-test}" in
  build) packages=("${buildPackages[@]}") ;;
  test) packages=("${buildPackages[@]}" "${testPackages[@]}") ;;
  *)
    echo "usage: setup.sh [build|test]" >&2
    exit 2
    ;;
esac
. "$(dirname "$0")/lib/install_packages.sh"
install_packages setup "${packages[@]}"
