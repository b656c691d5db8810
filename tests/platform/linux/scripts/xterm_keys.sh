#!/usr/bin/env bash
# The program's closing key wait in a real terminal emulator: Debian's xterm on a virtual X
# server (Xvfb), keys pressed through the X server's keyboard (xdotool). A letter, é, F1, Shift-F3
# and Up each end the wait. A screenshot of the closing screen is kept in the work folder, and
# copied to $VARNTESS_XTERM_SCREENSHOT where that is set.
#   xterm_keys.sh path/to/varntess
set -u
binary=$(readlink -f "${1:-}")
[ -x "$binary" ] || { echo "varntess not found at ${1:-}"; exit 77; }
for tool in Xvfb xterm xdotool xwd xwdtopnm pnmtopng ppmhist; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

. "$(dirname "$0")/lib/key_wait.sh"

work=$(mktemp -d)
xvfb_pid=""
xterm_pid=""
cleanup() {
  [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# An X server of the test's own, on a display number it chooses itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# run_to_key_wait NAME: xterm runs the program (fast silent sound) in a folder of its own and
# returns once the program waits for its key at the end.
run_to_key_wait() {
  local run="$work/$1" attempt
  mkdir -p "$run"
  # The program runs as on a text console, without the X display: it needs none, and the sound
  # library would start a session bus connection for it.
  LC_ALL=C.UTF-8 xterm -geometry 80x25 -title "varntess $1" -e sh -c \
    "cd '$run' && echo \$\$ >shell.pid && unset DISPLAY && SDL_AUDIODRIVER=disk \
SDL_DISKAUDIOFILE='$run/sound.raw' SDL_DISKAUDIODELAY=0 '$binary'; echo exit=\$? >ended" \
    >"$run/xterm.log" 2>&1 &
  xterm_pid=$!
  program_pid=""
  for attempt in $(seq 1 600); do
    if [ -z "$program_pid" ] && [ -s "$run/shell.pid" ]; then
      program_pid=$(ps -o pid= --ppid "$(cat "$run/shell.pid")" | tr -d ' ')
    fi
    [ -n "$program_pid" ] && waits_for_key "$program_pid" && break
    sleep 0.1
  done
  [ -n "$program_pid" ] && waits_for_key "$program_pid" || return 1
  window=$(xdotool search --pid "$xterm_pid" 2>/dev/null | head -1)
  [ -n "$window" ]
}

# press NAME KEY: the key (an xdotool key name) pressed in the xterm ends the program's wait.
press() {
  local name=$1 key=$2 attempt
  if ! run_to_key_wait "$name"; then
    fail "$name: the program did not reach its key wait in xterm"
    cat "$work/$name/xterm.log"
    return
  fi
  if [ "$name" = letter ]; then
    # The closing screen, as xterm shows it.
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/screen.ppm"
    pnmtopng <"$work/screen.ppm" >"$work/xterm-screenshot.png"
    [ "$(ppmhist -noheader <"$work/screen.ppm" | wc -l)" -ge 2 ] || fail "the screenshot is blank"
    [ -n "${VARNTESS_XTERM_SCREENSHOT:-}" ] && cp "$work/xterm-screenshot.png" "$VARNTESS_XTERM_SCREENSHOT"
  fi
  [ -e "$work/$name/ended" ] && fail "$name: the wait ended before the key"
  xdotool windowfocus --sync "$window" && xdotool key --clearmodifiers "$key"
  for attempt in $(seq 1 300); do
    [ -s "$work/$name/ended" ] && break
    sleep 0.1
  done
  if [ "$(cat "$work/$name/ended" 2>/dev/null)" != exit=0 ]; then
    fail "$name: $key did not end the wait ($(cat "$work/$name/ended" 2>/dev/null))"
  fi
  wait "$xterm_pid" 2>/dev/null
  xterm_pid=""
}

press letter x
press e-acute eacute
press F1 F1
press shift-F3 shift+F3
press up Up

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "xterm keys: all checks passed"
