#!/usr/bin/env bash
# Whatever signal ends the run (kill -TERM, -HUP, -INT, -QUIT, a crash, and every other signal
# whose default action ends a process, real-time signals too), the terminal comes back usable:
# line modes on, the program's screen left, the cursor shown; and the process ends by that
# signal's own default action. A stop gives the terminal back to the shell, and the continue
# takes it again with every mode as before.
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

# The other signals whose default action ends the process, each with 128 + its number. A probe
# built for another processor runs under qemu-user, which keeps real-time signals for itself and
# maps the guest's onto others: those cases only mean something for a native probe.
other_signals=(USR1 USR2 ALRM VTALRM PROF IO PWR SYS TRAP STKFLT XCPU XFSZ)
if [ "$(uname -m)" = x86_64 ] && file -b "$probe" | grep -q 'ARM aarch64'; then
  echo "console_signals: real-time signals not checked: the probe runs under qemu-user"
else
  other_signals+=(RTMIN RTMIN+5 RTMAX-1 RTMAX)
fi
for signal_name in "${other_signals[@]}"; do
  number=$(kill -l "$signal_name") || fail "no signal $signal_name here"
  start_probe
  pid=$(probe_pid)
  [ -n "$pid" ] || fail "no probe process found"
  kill -s "$signal_name" "$pid"
  check_restored $((128 + number)) "SIG$signal_name"
done

# The probe's state letter (T while stopped).
process_state() { sed -e 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1; }
wait_for_state() {
  local attempt
  for attempt in $(seq 1 300); do
    [ "$(process_state "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Stopped (by the stop key's signal, or by SIGSTOP, which no handler sees) and brought back with
# fg: while stopped the shell has its terminal; afterwards a key is a key again, not echoed and
# not held for a line end. With "bg", the stopped probe is first continued in the background,
# where the terminal stays the shell's (its screen, its modes, Ctrl-C interrupting its next
# command) until fg. (The stop comes by kill: the run takes Ctrl-Z as a key.)
check_stop_and_continue() {
  local how=$1 screen=$2 background=${3:-} pid
  local name="$how ($screen${background:+, $background})"
  new_pane 80 25
  if [ "$screen" = stream ]; then
    tm send-keys "'$probe' > '$work_dir/screen.txt'" Enter
    for attempt in $(seq 1 300); do
      grep -q '^ready' "$work_dir/screen.txt" 2>/dev/null && break
      sleep 0.1
    done
    grep -q '^ready' "$work_dir/screen.txt" || fail "$name: the probe did not start"
  else
    tm send-keys "'$probe'" Enter
    wait_for '^ready$' || fail "$name: the probe did not show its screen"
  fi
  pid=$(probe_pid)
  kill "-$how" "$pid"
  wait_for 'Stopped' || fail "$name: the shell did not see the probe stop"
  # SIGSTOP leaves no chance to leave the program's screen; the shell sets its own modes.
  if [ "$how" = TSTP ]; then
    [ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "$name: the program's screen stayed up while stopped"
  fi
  check_terminal_modes
  if [ -n "$background" ]; then
    tm send-keys "clear; bg; echo bg-\$((6*7))" Enter
    wait_for '^bg-42$' || fail "$name: the shell did not take bg"
    # Long enough for a continued probe to have drawn its screen again or set its modes.
    sleep 1
    [ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "$name: the program's screen came back over the shell"
    pane_text | grep -q '^console probe$' && fail "$name: the probe drew on the shell's screen"
    check_terminal_modes
    tm send-keys "sleep 30; echo not-interrupted" Enter
    sleep 0.5
    tm send-keys C-c
    tm send-keys "echo interrupted-\$((6*7))" Enter
    wait_for '^interrupted-42$' || fail "$name: the shell took no command after Ctrl-C"
    pane_text | grep -q '^not-interrupted$' && fail "$name: Ctrl-C did not interrupt the shell's command"
  fi
  tm send-keys "clear; fg" Enter
  wait_for_state "$pid" S || fail "$name: the probe did not go on after fg"
  if [ "$screen" = stream ]; then
    tm send-keys %
    for attempt in $(seq 1 300); do
      grep -q '^key 37' "$work_dir/screen.txt" && break
      sleep 0.1
    done
    grep -q '^key 37' "$work_dir/screen.txt" || fail "$name: a key no longer reaches the probe after the continue"
    pane_text | grep -qF '%' && fail "$name: the key was echoed after the continue"
  else
    wait_for '^console probe$' || fail "$name: the screen was not drawn again after the continue"
    [ "$(tm display -p '#{alternate_on}')" = 1 ] || fail "$name: the program's screen did not come back"
    tm send-keys %
    wait_for '^key 37$' || fail "$name: a key no longer reaches the probe after the continue"
  fi
  tm send-keys q
  # Keys typed before the probe has ended are the run's and are thrown away with it: the command
  # is typed once the probe is gone.
  for attempt in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$name: the probe did not end after its key"
  tm send-keys "echo after-\$((6*7))" Enter
  wait_for '^after-42$' || fail "$name: the shell did not take a command after the end"
  check_terminal_modes
  echo "$name: stop and continue held"
}
check_stop_and_continue TSTP stream
check_stop_and_continue STOP stream
check_stop_and_continue TSTP curses
check_stop_and_continue STOP curses
check_stop_and_continue TSTP stream bg
check_stop_and_continue TSTP curses bg

# An abort inside the program (the probe aborts on the key "a").
start_probe
tm send-keys a
check_restored 134 "abort"
