#!/usr/bin/env bash
# Builds varntess and its tests for 64-bit ARM (aarch64) on Debian 12 x86-64 and runs every test
# under qemu-user: the program at build-aarch64/varntess, on the software arithmetic backend.
# Installs what it needs (the cross compiler, qemu-user and the :arm64 development packages);
# where it cannot, it says why and exits with 77 (skipped).
#   scripts/test-aarch64.sh [extra ctest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=$top/build-aarch64
start=$(date +%s)
jobs=${VARNTESS_JOBS:-$(nproc)}  # parallel build and test jobs

. "$here/lib/install_packages.sh"

host_packages=(g++-aarch64-linux-gnu qemu-user qemu-user-binfmt cmake tmux procps)
target_packages=(libsdl2-dev:arm64 libncurses-dev:arm64 libgtest-dev:arm64 libgmp-dev:arm64
                 libmpfr-dev:arm64)
if [ -n "$(missing_packages "${host_packages[@]}" "${target_packages[@]}")" ]; then
  if ! command -v apt-get >/dev/null || [ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ] ||
    ! can_act_as_root; then
    echo "test-aarch64: SKIP: needs Debian on x86-64 with apt-get, as root or through sudo, to" \
      "install $(missing_packages "${host_packages[@]}" "${target_packages[@]}" | tr '\n' ' ')"
    exit 77
  fi
  dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
  install_packages test-aarch64 "${host_packages[@]}" "${target_packages[@]}"
fi

# The end-to-end and terminal tests start the program as a user does, so the kernel itself must
# hand an aarch64 program to qemu: binfmt_misc with the handler of qemu-user-binfmt.
binfmt=/proc/sys/fs/binfmt_misc
excluded=
if [ ! -e "$binfmt/register" ]; then
  as_root mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
fi
if [ -e "$binfmt/register" ] && [ ! -e "$binfmt/qemu-aarch64" ]; then
  as_root sh -c "cat /usr/lib/binfmt.d/qemu-aarch64.conf > $binfmt/register" 2>/dev/null || true
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  echo "test-aarch64: SKIPPING the tests that start the program itself (end-to-end, terminal):"
  echo "  the kernel cannot run aarch64 programs here (no binfmt_misc handler for qemu-aarch64)"
  excluded='^(ProgramRun|ResultFileFailure)\.|^script\.|'
fi

echo "== aarch64: configure and build in $build"
cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
file -b "$build/varntess" | grep -q 'ARM aarch64' || { echo "build-aarch64/varntess is not an aarch64 program"; exit 1; }

# Under emulation the program starts its sound device too slowly for the moment the run allows it
# (it then plays silently, as without a device), and on a busy machine only some of the runs get
# it in time: the checks of the sound a whole run makes, and of the sound library's own start,
# only mean something natively.
echo "test-aarch64: not run under qemu: the checks of a whole run's sound (sound server, sound"
echo "  library start, and the comparisons of the directory failure's and the small stack's sound"
echo "  with a whole run's)"
excluded+='SoundServer|SoundLibraryThatCannotBeLoaded|ResultFileNameIsADirectory|SmallStackLimit.*/disk'

echo "== aarch64: ctest under qemu"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "$excluded" "$@" || status=1
echo "== aarch64: $(( $(date +%s) - start )) s"
exit $status
