#!/usr/bin/env bash
# Whatever signal ends the run (kill -TERM, -HUP, -INT, -QUIT, a crash), the terminal comes back
# usable: line modes on, the program's screen left, the cursor shown; and the process ends by
# that signal's own default action.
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

socket_base="varntess-signals-$$"
socket=$socket_base
pane_count=0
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

# Starts the probe in a fresh shell pane and waits for its screen.
start_probe() {
  tm kill-server >/dev/null 2>&1
  # A fresh server each time: a new one on the socket of a server still ending can fail.
  pane_count=$((pane_count + 1))
  socket="$socket_base-$pane_count"
  tm new-session -d -x 80 -y 25 "env PS1='$ ' bash --norc --noprofile" || fail "tmux did not start"
  # In a subshell: an interactive shell would drop the rest of the line after a SIGINT death.
  tm send-keys "( '$probe'; echo probe-exit=\$? )" Enter
  wait_for '^ready$' || fail "the probe did not show its screen"
}

# The innermost process under the pane's shell: the probe.
probe_pid() {
  local pid child
  pid=$(tm display -p '#{pane_pid}')
  while child=$(pgrep -P "$pid" | head -1) && [ -n "$child" ]; do
    pid=$child
  done
  echo "$pid"
}

check_restored() {
  wait_for "^probe-exit=$1\$" || fail "the probe did not end with status $1 ($2)"
  [ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "$2: the terminal was left on the program's screen"
  [ "$(tm display -p '#{cursor_flag}')" = 1 ] || fail "$2: the cursor was left hidden"
  check_terminal_modes
  tm send-keys "echo typed-\$((6*7))" Enter
  wait_for '^typed-42$' || fail "$2: a typed shell command did not run afterwards"
  echo "$2: terminal restored"
}

# Each signal with the exit status of a process that its default action ended.
for entry in TERM:143 HUP:129 INT:130 QUIT:131 SEGV:139 BUS:135 FPE:136 ILL:132; do
  signal_name=${entry%%:*}
  start_probe
  pid=$(probe_pid)
  [ -n "$pid" ] || fail "no probe process found"
  kill "-$signal_name" "$pid"
  check_restored "${entry##*:}" "SIG$signal_name"
done

# An abort inside the program (the probe aborts on the key "a").
start_probe
tm send-keys a
check_restored 134 "abort"
