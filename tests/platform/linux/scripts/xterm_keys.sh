#!/usr/bin/env bash
# The program's closing key wait in a real terminal emulator: Debian's xterm on a virtual X
# server (Xvfb), keys pressed through the X server's keyboard (xdotool). A letter, é, F1, Shift-F3
# and Up each end the wait, each pressed while xterm is stopped, as a loaded machine may leave it
# unscheduled for a while: the press must still reach the program. A screenshot of the closing
# screen is kept in the work folder, and copied to $VARNTESS_XTERM_SCREENSHOT where that is set.
# A failure ends the check at once and shows what it saw: the program's state and standard error,
# xterm's screen and output, and xdotool's.
#   xterm_keys.sh path/to/varntess
set -u
binary=$(readlink -f "${1:-}")
[ -x "$binary" ] || { echo "varntess not found at ${1:-}"; exit 77; }
for tool in Xvfb xterm xdotool xkbcomp xwd xwdtopnm pnmtopng ppmhist; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

. "$(dirname "$0")/lib/key_wait.sh"

work=$(mktemp -d)
xvfb_pid=""
xterm_pid=""
program_pid=""
window=""
run=""
xdotool_said=""
cleanup() {
  # A stopped xterm would hold a TERM signal until it runs again.
  [ -n "$xterm_pid" ] && kill -CONT "$xterm_pid" 2>/dev/null && kill "$xterm_pid" 2>/dev/null
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The limits of the waits only stop a check that would hang, and leave the failure's report time
# inside ctest's 300 s: the five runs take about 2 s on a quiet machine, 4 s on two cores that two
# busy loops keep busy, and from 70 s to past 300 s at nice 19 on those cores, where a failure
# reported 241 s into the check had not ended by ctest's 300 s.
check_end=$((SECONDS + 200))
# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds (status 0), or until
# SECONDS have passed or the check's time is up (status 1).
wait_until() {
  local limit=$((SECONDS + $1))
  shift
  [ "$limit" -le "$check_end" ] || limit=$check_end
  until "$@"; do
    [ "$SECONDS" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

# xterm prints its screen as plain text to screen.txt on the Media Copy sequence ESC [ i, written
# to its terminal from outside.
show_screen() {
  if [ -z "$xterm_pid" ] || ! kill -CONT "$xterm_pid" 2>/dev/null || [ ! -s "$run/tty.name" ]; then
    echo "(xterm has closed)"
    return
  fi
  timeout 10 sh -c 'printf "\033[i" >"$1"' sh "$(cat "$run/tty.name")"
  wait_until 10 test -s "$run/screen.txt" && sed 's/ *$//' "$run/screen.txt"
}

fail() {
  echo "FAIL: $*"
  if [ -n "$run" ]; then
    if [ -n "$program_pid" ]; then
      echo "--- the program (pid $program_pid): $(ps -o stat=,wchan=,args= -p "$program_pid")"
      echo "in system call: $(cat "/proc/$program_pid/syscall" 2>/dev/null)"
    fi
    echo "end of the run: $(cat "$run/ended" 2>/dev/null)"
    echo "--- its standard error:"
    cat "$run/stderr.txt" 2>/dev/null
    echo "--- xdotool:"
    printf '%s' "$xdotool_said"
    echo "--- xterm's screen:"
    show_screen
    echo "--- xterm's output:"
    cat "$run/xterm.log" 2>/dev/null
  fi
  exit 1
}

# An X server of the test's own, on a display number it chooses itself. It keeps its keyboard map
# between clients: without -noreset it starts afresh, with the default map, whenever its last
# client closes.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until 30 test -s "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(cat "$work/display")"

# é on a key of its own, as on a French or Nordic keyboard: <LSGT>, the key beside the left Shift.
# Without it xdotool binds é to a spare key code for the moment of the press and takes it back at
# once; an xterm that reads the press after that finds no symbol on the key and sends nothing.
xkbcomp -w 0 -xkb "$DISPLAY" - 2>"$work/xkb.log" |
  sed '/key <LSGT> {/,/};/ s/= \[.*\]/= [ eacute, Eacute, eacute, Eacute ]/' |
  xkbcomp -w 0 - "$DISPLAY" 2>>"$work/xkb.log"
xkbcomp -w 0 -xkb "$DISPLAY" - 2>>"$work/xkb.log" | sed -n '/key <LSGT> {/,/};/p' | grep -q eacute ||
  { cat "$work/xkb.log"; fail "the keyboard map does not take é"; }

# Whether the program's run has come to its key wait, or to an end.
settled() {
  [ -e "$run/ended" ] && return 0
  kill -0 "$xterm_pid" 2>/dev/null || return 0
  if [ -z "$program_pid" ] && [ -s "$run/shell.pid" ]; then
    program_pid=$(ps -o pid= --ppid "$(cat "$run/shell.pid")" | tr -d ' ')
  fi
  [ -n "$program_pid" ] && waits_for_key "$program_pid"
}
xterm_closed() { ! kill -0 "$xterm_pid" 2>/dev/null; }
window_shows() {
  window=$(xdotool search --onlyvisible --pid "$xterm_pid" 2>/dev/null | head -1)
  [ -n "$window" ]
}

# xdo ARGUMENTS...: xdotool, with what it was asked, its status and what it said kept for a
# failure's report.
xdo() {
  local said status
  said=$(timeout 30 xdotool "$@" 2>&1)
  status=$?
  xdotool_said+="xdotool $*: status $status${said:+, said: $said}"$'\n'
  return "$status"
}

# run_to_key_wait NAME: xterm runs the program (fast silent sound, standard error kept) in a folder
# of its own; returns once the program waits for its key at the end and xterm's window shows.
run_to_key_wait() {
  run="$work/$1"
  program_pid=""
  xdotool_said=""
  mkdir -p "$run"
  # The program runs as on a text console, without the X display: it needs none, and the sound
  # library would start a session bus connection for it.
  LC_ALL=C.UTF-8 xterm -geometry 80x25 -title "varntess $1" \
    -xrm "XTerm*printerCommand: cat >'$run/screen.txt'" -xrm 'XTerm*printAttributes: 0' -e sh -c \
    "cd '$run' && tty >tty.name && echo \$\$ >shell.pid && unset DISPLAY && SDL_AUDIODRIVER=disk \
SDL_DISKAUDIOFILE='$run/sound.raw' SDL_DISKAUDIODELAY=0 '$binary' 2>stderr.txt; echo exit=\$? >ended" \
    >"$run/xterm.log" 2>&1 &
  xterm_pid=$!
  wait_until "$check_end" settled
  [ -e "$run/ended" ] && fail "$1: the run ended before its key wait"
  xterm_closed && fail "$1: xterm closed before the program's key wait"
  if [ -z "$program_pid" ] || ! waits_for_key "$program_pid"; then
    fail "$1: the program did not reach its key wait in xterm by ${SECONDS} s into the check"
  fi
  wait_until 30 window_shows || fail "$1: xterm's window did not show"
}

# press NAME KEY: the key (an xdotool key name), pressed in the xterm while it is stopped, ends the
# program's wait once xterm goes on.
press() {
  local name=$1 key=$2
  run_to_key_wait "$name"
  if [ "$name" = letter ]; then
    # The closing screen, as xterm shows it.
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null >"$work/screen.ppm"
    pnmtopng <"$work/screen.ppm" >"$work/xterm-screenshot.png"
    [ "$(ppmhist -noheader <"$work/screen.ppm" | wc -l)" -ge 2 ] || fail "the screenshot is blank"
    [ -n "${VARNTESS_XTERM_SCREENSHOT:-}" ] && cp "$work/xterm-screenshot.png" "$VARNTESS_XTERM_SCREENSHOT"
  fi
  xdo windowfocus --sync "$window" || fail "$name: xterm's window did not take the focus"
  kill -STOP "$xterm_pid"
  xdo key --clearmodifiers "$key" || fail "$name: xdotool did not press $key"
  [ -e "$run/ended" ] && fail "$name: the wait ended before xterm read the key"
  kill -CONT "$xterm_pid"
  wait_until 60 test -s "$run/ended" || fail "$name: $key did not end the wait"
  [ "$(cat "$run/ended")" = exit=0 ] || fail "$name: $key ended the run with $(cat "$run/ended")"
  echo "$name: $key ended the wait, ${SECONDS} s into the check"
  wait_until 30 xterm_closed || fail "$name: xterm did not close after the run"
  wait "$xterm_pid" 2>/dev/null
  xterm_pid=""
  program_pid=""
}

press letter x
press e-acute eacute
press F1 F1
press shift-F3 shift+F3
press up Up

echo "xterm keys: all checks passed"
