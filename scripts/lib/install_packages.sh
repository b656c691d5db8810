# shellcheck shell=bash
# The scripts' one way to install Debian packages with apt-get. Sourced:
#   . scripts/lib/install_packages.sh
#   missing_packages PACKAGE...      prints, one a line, those that are not installed
#   as_root COMMAND...               runs COMMAND as root: directly when root, else through sudo
#   install_packages NAME PACKAGE... installs those of PACKAGE that are missing; NAME (the
#                                    script's) starts each of its messages
#   update_package_lists NAME        brings apt's package lists up to date (after a new source)
#   enable_source_packages NAME      makes `apt-get source` find Debian 12's source packages: a
#                                    deb-src entry of its own where none is configured
# Each returns 0 once done; 2 where it cannot act here (no apt-get, or neither root nor sudo), with
# one line naming the packages; 1 where apt-get fails, with apt-get's own output (shown only
# then). apt-get waits for another install's lock rather than failing.

apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)

missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$package"
  done
}

# Whether as_root can run a command.
can_act_as_root() {
  [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "needs root, and sudo is not installed: as root, run: $*" >&2
    return 2
  fi
}

# Runs COMMAND with its output kept back, and shows that output only when it fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return $status
}

install_packages() {
  local name=$1
  shift
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "$name: cannot install ${missing[*]}: apt-get is not here; install them and try again" >&2
    return 2
  fi
  if ! can_act_as_root; then
    echo "$name: cannot install ${missing[*]}: not root and sudo is not installed; as root, run: apt-get install ${missing[*]}" >&2
    return 2
  fi
  # sudo is asked first, on its own, so that a refusal (no password given, no terminal to ask
  # on, a user it does not allow) is said as sudo's and not taken for apt-get's.
  if [ "$(id -u)" -ne 0 ] && ! sudo -v; then
    echo "$name: sudo failed (its message above), so nothing was installed; as root, run: apt-get install ${missing[*]}" >&2
    return 1
  fi
  local start=$SECONDS
  echo "$name: installing ${missing[*]} with apt-get (on a new machine this takes some minutes; apt-get's output is shown only if it fails)" >&2
  # The package lists are brought up to date only when the install needs it (a package not yet
  # known, a version gone from the mirror).
  if ! as_root "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 &&
    ! { echo "$name: updating apt's package lists first" >&2 &&
      quietly as_root "${apt_get[@]}" update &&
      quietly as_root "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}"; }; then
    echo "$name: apt-get failed (its output above); install these packages and try again: ${missing[*]}" >&2
    return 1
  fi
  echo "$name: installed in $((SECONDS - start)) s" >&2
}

update_package_lists() {
  local name=$1
  if ! command -v apt-get >/dev/null 2>&1 || ! can_act_as_root; then
    echo "$name: cannot bring the package lists up to date: needs apt-get, as root or through sudo" >&2
    return 2
  fi
  if ! quietly as_root "${apt_get[@]}" update; then
    echo "$name: apt-get update failed (its output above)" >&2
    return 1
  fi
}

enable_source_packages() {
  local name=$1
  apt-get source --print-uris gmp >/dev/null 2>&1 && return 0
  can_act_as_root || {
    echo "$name: needs Debian's source packages: a deb-src entry, as root or through sudo" >&2
    return 2
  }
  as_root tee /etc/apt/sources.list.d/varntess-src.sources >/dev/null <<'SOURCES'
# Source packages for the builds of varntess that build GMP and MPFR themselves (scripts/web.sh,
# scripts/test-windows.sh).
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  update_package_lists "$name"
}
