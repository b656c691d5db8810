#!/usr/bin/env bash
# Keys typed at a real terminal (tmux, 80x25) reach the console as PC key texts, Ctrl-C and the
# flow-control keys are plain characters, nothing on standard error reaches the screen, and after
# the end the terminal works as before with the final screen still readable.
set -u

PROGRAM=${1:-}
. "$(dirname "$0")/lib/terminal_harness.sh" keys

new_pane 80 25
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
  for attempt in $(seq 1 300); do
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
together=$(pane_text | grep '^key ' | tail -3 | tr '\n' ',')
[ "$together" = "key 0 59,key 119,key 0 80," ] || fail "keys typed together came out as $together"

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
