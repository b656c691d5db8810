#!/usr/bin/env bash
# The console where curses cannot or need not drive the screen: a terminal type it does not know
# (or "dumb") gives the byte stream instead of a failure, a small or shrinking terminal does not
# crash it, output to a pipe that closes ends the run quietly, and every mix of terminal and
# redirection on standard input and output works.
set -u

PROGRAM=${1:-}
. "$(dirname "$0")/lib/terminal_harness.sh" fallbacks

# Redirected input and output: the byte stream, line ends as CR LF; standard error is left alone
# when it is not the terminal.
"$probe" </dev/null >"$work_dir/out" 2>"$work_dir/err" || fail "probe without a terminal failed"
expected=$(printf 'console probe\r\ninput terminal no, output terminal no\r\nready\r\ninput ended\r\nprobe done\r\n' | od -c)
[ "$(od -c <"$work_dir/out")" = "$expected" ] || fail "byte stream differs: $(od -c <"$work_dir/out")"
grep -q PROBE-STDERR-NOISE "$work_dir/err" || fail "standard error to a file was lost"
echo "redirected input and output: byte stream as expected"

# Terminal types that curses cannot drive: the byte stream on the terminal, keys still raw.
for term_setting in "TERM=dumb" "-u TERM" "TERM=no-such-terminal-type"; do
  new_pane 80 25
  tm send-keys "env $term_setting '$probe'; echo probe-exit=\$?" Enter
  wait_for '^ready$' || fail "$term_setting: the probe did not start"
  [ "$(tm display -p '#{alternate_on}')" = 0 ] || fail "$term_setting: curses took the screen"
  pane_text | grep -q '^input terminal yes, output terminal yes$' || fail "$term_setting: kinds wrong"
  tm send-keys F1 C-c q
  wait_for '^probe-exit=0$' || fail "$term_setting: the probe did not end on q"
  pane_text | grep -q '^key 0 59$' || fail "$term_setting: F1 not translated"
  pane_text | grep -q '^key 3$' || fail "$term_setting: Ctrl-C not a character"
  if pane_text | grep -q PROBE-STDERR-NOISE; then
    fail "$term_setting: standard error reached the terminal"
  fi
  check_terminal_modes
  echo "env $term_setting: byte stream console works"
done

# A terminal smaller than the screen, and one that shrinks while the run goes on.
new_pane 40 10
tm send-keys "'$probe'; echo probe-exit=\$?" Enter
wait_for '^ready$' || fail "small terminal: the probe did not start"
tm send-keys F1
wait_for '^key 0 59$' || fail "small terminal: no key shown"
tm resize-window -x 30 -y 6
tm send-keys Up
wait_for '^key 0 72$' || fail "shrunk terminal: no key shown"
tm resize-window -x 100 -y 30
tm send-keys Down q
wait_for '^probe-exit=0$' || fail "small terminal: the probe did not end cleanly"
check_terminal_modes
echo "small and resized terminal: no crash"

# Standard output into a pipe that closes: the run ends quietly, by SIGPIPE, as soon as the reader
# is gone, without waiting for a key or a further write.
new_pane 80 25
tm send-keys "'$probe' | head -3; echo pipe-status=\${PIPESTATUS[0]}" Enter
wait_for '^ready$' || fail "pipe: the probe's first lines did not come through"
wait_for '^pipe-status=141$' || fail "pipe: the probe did not end by SIGPIPE"
if pane_text | grep -qi 'broken pipe'; then
  fail "pipe: a broken pipe message was shown"
fi
check_terminal_modes
echo "closed pipe on standard output: quiet end"

# Keys from the terminal while the screen is a file.
new_pane 80 25
tm send-keys "'$probe' >'$work_dir/screen'; echo probe-exit=\$?" Enter
for attempt in $(seq 1 300); do
  grep -q ready "$work_dir/screen" 2>/dev/null && break
  sleep 0.1
done
tm send-keys F1 q
wait_for '^probe-exit=0$' || fail "output to a file: the probe did not end on q"
grep -q $'^key 0 59\r$' "$work_dir/screen" || fail "output to a file: F1 not in the stream"
grep -q $'^input terminal yes, output terminal no\r$' "$work_dir/screen" || fail "output to a file: kinds wrong"
check_terminal_modes
echo "keys from the terminal, screen to a file: works"

# Input redirected, screen on the terminal: one byte at a time, the final screen stays readable.
new_pane 80 25
tm send-keys "printf 'xq' | '$probe'; echo probe-exit=\$?" Enter
wait_for '^probe-exit=0$' || fail "redirected input: the probe did not end"
pane_text | grep -q '^input terminal no, output terminal yes$' || fail "redirected input: kinds wrong"
pane_text | grep -q '^key 120$' || fail "redirected input: first byte not taken"
pane_text | grep -q '^probe done$' || fail "redirected input: final screen not left readable"
check_terminal_modes
echo "redirected input, curses screen: works"
