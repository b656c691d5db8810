#!/usr/bin/env bash
# Installs what varntess needs to build, run and test on Debian 12.
set -euo pipefail
packages=(build-essential cmake libncurses-dev libsdl2-dev libgtest-dev googletest
          libgmp-dev tmux util-linux procps ncurses-term clang-format
          pulseaudio pulseaudio-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
