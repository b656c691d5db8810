#!/usr/bin/env bash
# The fresh-machine check before a release: the README's two commands and the release's scripts,
# each run alone as a new user runs them on a bare Debian. For each release it makes a minimal
# Debian (debootstrap --variant=minbase, with only the release's main component and git, with
# which the user cloned), once; then each step runs in a fresh copy of it, in a fresh clone of the
# commit, as root with a clean environment:
#   run       ./scripts/run.sh with no terminal (standard input empty: the report, then the key
#             wait ends at once), which must end with status 0 and write E.TXT
#   package   ./scripts/package.sh, after run in the same copy
#   test      ./scripts/test.sh
#   windows   ./scripts/test-windows.sh
#   release   ./scripts/release.sh
# It ends with one line for each step: passed or failed, and how long it took.
#   scripts/fresh-machine.sh [--release NAME]... [--step NAME]... [--keep] [COMMIT]
# Run as root. Releases: bookworm and trixie unless named; steps: all unless named (package
# brings run with it). COMMIT: the clone's HEAD unless given. Where it works: VARNTESS_FRESH_DIR
# (/var/tmp/varntess-fresh-machine): the minimal Debians, the copies (a failed step's is kept, and
# every one with --keep) and each step's log, logs/<release>-<step>.log. The steps build with
# VARNTESS_JOBS (4) jobs. Several runs may share the folder at once (a lock guards each release's
# minimal Debian).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
work=${VARNTESS_FRESH_DIR:-/var/tmp/varntess-fresh-machine}
jobs=${VARNTESS_JOBS:-4}
mirror=http://deb.debian.org/debian
all_steps=(run package test windows release)

# ---- Inside a step's own mount namespace: the chroot's mounts, the step, the mounts undone ----
if [ "${1:-}" = --in-namespace ]; then
  root=$2 log=$3
  shift 3
  mounted=()
  unmount_all() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
      umount -l "${mounted[index]}" 2>/dev/null || true
    done
  }
  trap unmount_all EXIT
  mount_at() {
    local target=$root$1
    shift
    mount "$@" "$target"
    mounted+=("$target")
  }
  mount_at /proc -t proc proc
  mount_at /sys -t sysfs sysfs
  mount_at /dev --bind /dev
  mount_at /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts
  mount_at /dev/ptmx --bind "$root/dev/pts/ptmx"
  mount_at /dev/shm -t tmpfs -o mode=1777 tmpfs
  # The host's network setup goes in with it: its resolver, and a certificate authority that the
  # host tells Node.js to trust (NODE_EXTRA_CA_CERTS: a proxy that signs TLS again), without which
  # npm reaches no registry from the chroot. Nothing else of the host's environment does.
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  network=()
  if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r "$NODE_EXTRA_CA_CERTS" ]; then
    cp "$NODE_EXTRA_CA_CERTS" "$root/etc/host-extra-ca.crt"
    network=(NODE_EXTRA_CA_CERTS=/etc/host-extra-ca.crt)
  fi
  # Each command's status and seconds, a line each, in LOG.times.
  : >"$log.times"
  for command in "$@"; do
    echo "== fresh-machine: $command" >>"$log"
    status=0 start=$(date +%s)
    env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash VARNTESS_JOBS="$jobs" "${network[@]}" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      chroot "$root" /bin/bash -c "cd /root/varntess && $command" </dev/null >>"$log" 2>&1 ||
      status=$?
    echo "$status $(($(date +%s) - start))" >>"$log.times"
    [ $status -eq 0 ] || exit $status
  done
  exit 0
fi

releases=()
steps=()
keep=0
commit=
while [ $# -gt 0 ]; do
  case $1 in
    --release) releases+=("$2"); shift 2 ;;
    --step) steps+=("$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fresh-machine: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) commit=$1; shift ;;
  esac
done
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")
for step in "${steps[@]}"; do
  [[ " ${all_steps[*]} " == *" $step "* ]] ||
    { echo "fresh-machine: no step $step (steps: ${all_steps[*]})" >&2; exit 2; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-machine: run as root (it makes chroots and mounts their /proc, /sys and /dev)" >&2
  exit 2
fi
commit=$(git -C "$top" rev-parse --verify "${commit:-HEAD}^{commit}")

. "$here/lib/install_packages.sh"
install_packages fresh-machine debootstrap git util-linux

mkdir -p "$work/logs"
# The minimal Debian of a release, made once: only the release's main component, as a new
# machine's installer leaves it, and git.
make_base() {
  local release=$1
  local base=$work/$release/base
  mkdir -p "$work/$release"
  (
    flock 9
    [ -f "$base/.complete" ] && exit 0
    rm -rf "$base"
    echo "fresh-machine: a minimal Debian $release in $base"
    debootstrap --variant=minbase --components=main --include=git "$release" "$base" "$mirror" \
      >"$work/logs/$release-debootstrap.log" 2>&1 ||
      {
        echo "fresh-machine: debootstrap $release failed:"
        tail -20 "$work/logs/$release-debootstrap.log"
        exit 1
      }
    echo "deb $mirror $release main" >"$base/etc/apt/sources.list"
    rm -f "$base"/etc/apt/sources.list.d/*
    touch "$base/.complete"
  ) 9>"$work/$release/base.lock"
}

results=()
run_line="./scripts/run.sh && test \"\$(stat -c %s E.TXT)\" = 102"
run_step() {
  local release=$1 step=$2 copy=$work/$1/$2 log=$work/logs/$1-$2.log labels commands
  case $step in
    run) labels=(run) commands=("$run_line") ;;
    package) labels=(run package) commands=("$run_line" ./scripts/package.sh) ;;
    test) labels=(test) commands=(./scripts/test.sh) ;;
    windows) labels=(windows) commands=(./scripts/test-windows.sh) ;;
    release) labels=(release) commands=(./scripts/release.sh) ;;
  esac
  rm -rf "$copy"
  cp -a "$work/$release/base" "$copy"
  git clone -q --no-local "$top" "$copy/root/varntess"
  git -C "$copy/root/varntess" checkout -q --detach "$commit"
  : >"$log"
  local status=0
  unshare --mount --propagation private "$0" --in-namespace "$copy" "$log" "${commands[@]}" ||
    status=$?
  # What the step left running in its machine (a test's daemon in a session of its own) ends with
  # it, and with it the step's mounts.
  local process
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/root" 2>/dev/null)" != "$copy" ] ||
      kill -KILL "${process#/proc/}" 2>/dev/null || true
  done
  local index=0 command_status seconds verdict recorded=0
  while read -r command_status seconds; do
    verdict=passed
    [ "$command_status" -eq 0 ] || { verdict="FAILED ($command_status)"; recorded=1; }
    results+=("$(printf '%-9s %-8s %-12s %6d s   %s' "$release" "${labels[index]}" "$verdict" \
      "$seconds" "$log")")
    echo "fresh-machine: $release ${labels[index]}: $verdict in $seconds s"
    index=$((index + 1))
  done <"$log.times"
  if [ $status -ne 0 ] && [ $recorded -eq 0 ]; then
    # The machine failed before its step could run (a mount, the chroot).
    results+=("$(printf '%-9s %-8s %-12s %8s   %s' "$release" "${labels[index]}" \
      "FAILED ($status)" "-" "$log")")
  fi
  if [ $status -eq 0 ] && [ $keep -eq 0 ]; then
    rm -rf "$copy"
  else
    echo "fresh-machine: its machine is kept in $copy"
  fi
}

echo "fresh-machine: commit $(git -C "$top" log -1 --format='%h %s' "$commit")"
for release in "${releases[@]}"; do
  make_base "$release"
done
for release in "${releases[@]}"; do
  for step in "${steps[@]}"; do
    # package is run after run in one machine: asked for both, the one run of package gives both.
    if [ "$step" = run ] && [[ " ${steps[*]} " == *" package "* ]]; then
      continue
    fi
    run_step "$release" "$step"
  done
done

echo "== fresh-machine: commit ${commit:0:12}"
printf '%s\n' "${results[@]}"
for line in "${results[@]}"; do
  [[ $line == *FAILED* ]] && exit 1
done
exit 0
