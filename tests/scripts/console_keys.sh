#!/usr/bin/env bash
# Keys typed at a real terminal (tmux, 80x25) reach the console as PC key texts, Ctrl-C and the
# flow-control keys are plain characters, nothing on standard error reaches the screen, and after
# the end the terminal works as before with the final screen still readable.
set -u

probe="${VARNTESS_CONSOLE_PROBE:-$(dirname "${1:-.}")/tests/console_probe}"
if [ ! -x "$probe" ]; then
  echo "console probe not found at $probe"
  exit 77
fi
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed"
  exit 77
fi

socket_base="varntess-keys-$$"
socket=$socket_base
tm() { timeout 10 tmux -L "$socket" -f /dev/null "$@"; }
# An ended server leaves its socket file behind.
remove_sockets() { rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket_base" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket_base"-*; }
trap 'tm kill-server >/dev/null 2>&1; remove_sockets' EXIT

pane_text() { tm capture-pane -p -S -200; }
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  pane_text
  exit 1
}
# Waits up to 10 s for a line of the pane to match the extended regular expression.
wait_for() {
  local attempt
  for attempt in $(seq 1 100); do
    if pane_text | grep -Eq -- "$1"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The terminal modes of a usable shell line: line editing, echo, signal keys, CR to NL, flow control.
check_terminal_modes() {
  tm send-keys "echo modes: \$(stty -a | tr ' ;' '\\n\\n' | grep -E -x -- '-?(icanon|echo|isig|icrnl|ixon)' | tr '\\n' ' ')" Enter
  wait_for '^modes: ' || fail "stty did not answer"
  local modes mode
  modes=$(pane_text | grep '^modes: ' | tail -1)
  for mode in icanon echo isig icrnl ixon; do
    case " $modes " in
    *" $mode "*) ;;
    *) fail "terminal mode $mode not restored: $modes" ;;
    esac
  done
  echo "terminal modes: $modes"
}

tm new-session -d -x 80 -y 25 "env PS1='$ ' bash --norc --noprofile" || fail "tmux did not start"
tm send-keys "'$probe'; echo probe-exit=\$?" Enter
wait_for '^ready$' || fail "the probe did not show its screen"

# The screen model sits in the top-left corner of the terminal.
[ "$(tm capture-pane -p | sed -n 1p)" = "console probe" ] || fail "row 1 is not the probe's first line"
[ "$(tm display -p '#{alternate_on}')" = 1 ] || fail "the console does not use the terminal's own screen"

# Each key and the key text it must give, as the probe shows it.
check_key() {
  local before
  before=$(pane_text | grep -c -- "^key $2\$")
  tm send-keys "$1"
  local attempt
  for attempt in $(seq 1 50); do
    if [ "$(pane_text | grep -c -- "^key $2\$")" -gt "$before" ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "key $1 did not give $2"
}
check_key F1 "0 59"
check_key Up "0 72"
check_key C-c "3"
check_key 'C-\' "28"
check_key C-s "19"
check_key x "120" # still reaches the program after Ctrl-S: no flow control
check_key C-z "26"
check_key Escape "27"
check_key BSpace "8"
check_key Enter "13"
check_key F12 "0 134"
check_key S-F1 "0 84"
check_key C-F5 "0 98"
check_key M-F2 "0 105"
check_key Home "0 71"
check_key End "0 79"
check_key PageDown "0 81"
check_key IC "0 82"
check_key DC "0 83"
check_key C-Left "0 115"
check_key M-Up "0 152"
check_key M-x "0 45"
check_key BTab "0 15"
check_key e "101" # the probe writes to standard error on this key

# Several keys typed at once are taken one by one.
tm send-keys F1 w Down
wait_for '^key 0 80$' || fail "keys typed together were not all taken"

if pane_text | grep -q PROBE-STDERR-NOISE; then
  fail "standard error output reached the screen"
fi

tm send-keys q
wait_for '^probe-exit=0$' || fail "the probe did not end on q with status 0"
[ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "the terminal was left on the program's screen"
[ "$(tm display -p '#{cursor_flag}')" = 1 ] || fail "the cursor was left hidden"
# The final screen (its first lines have scrolled away by now) is still readable after the end.
pane_text | grep -q '^key 0 134$' || fail "the final screen is gone"
pane_text | grep -q '^probe done$' || fail "the last row of the final screen is gone"

check_terminal_modes

tm send-keys "echo typed-\$((6*7))" Enter
wait_for '^typed-42$' || fail "a typed shell command did not run after the end"
echo "console keys: all checks passed"
