#!/usr/bin/env bash
# Whatever signal ends the run (kill -TERM, -HUP, -INT, -QUIT, a crash), the terminal comes back
# usable: line modes on, the program's screen left, the cursor shown; and the process ends by
# that signal's own default action.
set -u

PROGRAM=${1:-}
. "$(dirname "$0")/lib/terminal_harness.sh" signals

# Starts the probe in a fresh shell pane and waits for its screen.
start_probe() {
  new_pane 80 25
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
