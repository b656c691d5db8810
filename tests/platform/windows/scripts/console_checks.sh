#!/usr/bin/env bash
# varntess.exe on a console under Wine, in real terminals: tmux panes of 80x25, each a shell that
# starts the program as a user would and is driven by keys. Wine's console draws the program's
# screen buffer in the pane and turns the keys typed there into console key records.
#   console_checks.sh path/to/varntess.exe path/to/windows_screen_rows.exe \
#                     path/to/console_runner.exe
# Wine's environment (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES) comes from the caller, whose
# wineserver stays up meanwhile.
set -u
program=$(readlink -f "$1")
screen_rows=$(readlink -f "$2")
runner=$(readlink -f "$3")
command -v tmux >/dev/null || { echo "console_checks: tmux is not installed"; exit 77; }

socket="varntess-windows-$$"
work=$(mktemp -d)
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  sleep 0.5  # the panes' programs end with the server
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $1: $2"
  echo "--- pane $1:"
  tm capture-pane -p -t "$1" 2>/dev/null
  echo "---"
  failures=$((failures + 1))
}
pane() { tm capture-pane -p -t "$1"; }
history_of() { tm capture-pane -p -t "$1" -S -1000; }
# wait_for PANE PATTERN SECONDS: until the pane shows the pattern (grep -E).
wait_for() {
  local deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    pane "$1" | grep -qE -- "$2" && return 0
    sleep 0.2
  done
  return 1
}

# The core's 25 rows at the key wait, trailing blanks cut, as the pane should show them (the
# blank rows at the bottom, 24 and 25, are cut from both).
expected_rows=$(wine "$screen_rows" | tr -d '\r' | sed 's/ *$//')
[ "$(printf '%s\n' "$expected_rows" | sed -n 1p)" = "EIGENVALUES ARE" ] ||
  { echo "FAIL: the core's screen rows: $(printf '%s\n' "$expected_rows" | head -3)"; exit 1; }
rows_right() {
  [ "$(pane "$1" | sed 's/ *$//')" = "$expected_rows" ]
}

# One pane per case, all started at once: a shell in a folder of its own, the program started from
# it (or by the runner, a parent that stays on the console after it), and its exit status printed
# once it ends.
windows_program=$(winepath -w "$program" 2>/dev/null)
start_run() {
  local name=$1 command="wine '$program'"
  if [ $# -gt 1 ]; then
    command="VARNTESS_RUNNER_REPORT='$(winepath -w "$work/$name.txt" 2>/dev/null)' \
      wine '$runner' $2 '$windows_program'"
  fi
  mkdir -p "$work/$name"
  tm new-session -d -s "$name" -x 80 -y 25 -c "$work/$name" \
    "env -i HOME=$work PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 WINEPREFIX=$WINEPREFIX \
     WINEDEBUG=$WINEDEBUG WINEDLLOVERRIDES='$WINEDLLOVERRIDES' PS1='$ ' bash --norc --noprofile"
  tm set-option -t "$name" status off >/dev/null
  wait_for "$name" '^[$]' 30 || fail "$name" "the shell did not start"
  tm send-keys -t "$name" "clear; $command; echo status=\$?" Enter
}
# The closing screen whole: its last row is drawn.
closing_screen_shown() { wait_for "$1" '^    8990919293949596979899100101102' "$2"; }

keys=(a e-acute F1 Up Escape S-F12 C-c)
console_given_back="status 0, keys 0, input mode same, screen buffer the user's"
mkdir -p "$work/failure/E.TXT"

# Ctrl-Break typed on the terminal, where Wine's console makes it a key record, as Windows' does
# for the Ctrl-Break key: Wine 10, once a program reads its keys, takes the terminal raw and turns
# Ctrl-\ into the key VK_CANCEL, no character, Ctrl down (before, the terminal's quit signal takes
# it). Wine 8 leaves the terminal's signals on: Ctrl-\ is the quit signal, which ends the programs
# on it, and there is no key record to type. The runner tells which this Wine does.
ctrl_break_record="key 03, character 00, Ctrl down"
# raw_within PANE SECONDS: until the pane's terminal no longer makes signals of keys.
raw_within() {
  local deadline=$((SECONDS + $2)) tty
  tty=$(tm display-message -p -t "$1" '#{pane_tty}')
  while ((SECONDS < deadline)); do
    stty -a <"$tty" 2>/dev/null | grep -q -- '-isig' && return 0
    sleep 0.2
  done
  return 1
}
tm new-session -d -s key-probe -x 80 -y 25 -c "$work" \
  "env -i HOME=$work PATH=/usr/bin:/bin TERM=screen LANG=C.UTF-8 WINEPREFIX=$WINEPREFIX \
   WINEDEBUG=$WINEDEBUG WINEDLLOVERRIDES='$WINEDLLOVERRIDES' \
   VARNTESS_RUNNER_REPORT='$(winepath -w "$work/key-probe.txt" 2>/dev/null)' wine '$runner' key"
if wait_for key-probe '^waiting for a key' 30 && raw_within key-probe 5; then
  tm send-keys -t key-probe -H 1c
  for attempt in $(seq 1 50); do
    [ -s "$work/key-probe.txt" ] && break
    sleep 0.2
  done
fi
typed_ctrl_break=$(cat "$work/key-probe.txt" 2>/dev/null)
if [ "$typed_ctrl_break" = "$ctrl_break_record" ]; then
  start_run ctrl-break-key
else
  echo "console_checks: this Wine's console gives no key record for Ctrl-\\" \
    "(${typed_ctrl_break:-the runner saw no key}): Ctrl-Break typed as a key is not checked"
fi
for name in "${keys[@]}"; do
  start_run "$name"
done
start_run failure leftovers
start_run typed-ahead leftovers
start_run ctrl-c ctrl-c
start_run ctrl-break ctrl-break

# --- A failure on the console: the report, then the key prompt, and a key ends the run.
if wait_for failure 'Hit any key to return to system' 60; then
  pane failure | grep -q '^Path/File access error in module VARNTESS at address 0001:0140' ||
    fail failure "the failure report is not on the screen"
  pane failure | grep -q 'status=' && fail failure "the run ended before the prompt's key"
  tm send-keys -t failure y
  # (Wine's console may leave a cell of its own drawing after the shell's line: no $ here.)
  wait_for failure '^status=0' 30 || fail failure "a key at the prompt did not end the run"
  # The way out after a failure gives the console back too.
  [ "$(cat "$work/failure.txt" 2>/dev/null)" = "$console_given_back" ] ||
    fail failure "after the run: $(cat "$work/failure.txt" 2>/dev/null)"
else
  fail failure "no key prompt after the failure"
fi

# --- The screen at the key wait is the core's 25 rows, the cursor on row 24, column 1; a key
# ends the wait with status 0, the final screen stays readable, and E.TXT is written.
for name in "${keys[@]}"; do
  if ! closing_screen_shown "$name" 60; then
    fail "$name" "the closing screen did not appear"
    continue
  fi
  # The closing screen is drawn before E.TXT is written and the closing tunes play.
  for attempt in $(seq 1 50); do
    rows_right "$name" && break
    sleep 0.2
  done
  rows_right "$name" || fail "$name" "the screen is not the core's 25 rows"
  [ "$(tm display-message -p -t "$name" '#{cursor_x},#{cursor_y}')" = "0,23" ] ||
    fail "$name" "the cursor is not at row 24, column 1"
done

# --- The typed-ahead run: keys typed while the closing tunes play, a paste and a command line;
# the first ends the wait and none of them reaches the shell after the run.
if closing_screen_shown typed-ahead 60; then
  tm send-keys -t typed-ahead -l "$(head -c 2000 /dev/zero | tr '\0' q)"
  tm send-keys -t typed-ahead Enter
  tm send-keys -t typed-ahead -l 'echo LEAKED-$((40+2))'
  tm send-keys -t typed-ahead Enter
else
  fail typed-ahead "the closing screen did not appear"
fi

# --- The window shrinks and grows back: the whole screen is drawn again.
if rows_right a; then
  tm resize-window -t a -x 80 -y 10
  sleep 1
  tm resize-window -t a -x 80 -y 25
  for attempt in $(seq 1 50); do
    rows_right a && break
    sleep 0.2
  done
  rows_right a || fail a "the screen was not drawn again after a resize"
fi

# The key wait comes after the closing tunes: each key goes in once the run waits for it.
for name in "${keys[@]}"; do
  pane "$name" | grep -q 'status=' && fail "$name" "the run ended before its key"
done
sleep 6
for name in "${keys[@]}"; do
  case $name in
    e-acute) tm send-keys -t "$name" -l 'é' ;;
    *) tm send-keys -t "$name" "$name" ;;
  esac
done
if [ "$typed_ctrl_break" = "$ctrl_break_record" ]; then
  raw_within ctrl-break-key 30 || fail ctrl-break-key "the console never took the terminal raw"
  tm send-keys -t ctrl-break-key -H 1c
fi
for name in "${keys[@]}"; do
  if ! wait_for "$name" '^status=' 30; then
    fail "$name" "the key did not end the wait"
    continue
  fi
  pane "$name" | grep -qx 'status=0' || fail "$name" "the exit status is not 0"
  pane "$name" | grep -q 'PRESS ANY KEY TO' || fail "$name" "the final screen is not readable"
  [ "$(wc -c <"$work/$name/E.TXT" 2>/dev/null)" = 102 ] || fail "$name" "E.TXT is not 102 bytes"
done

if wait_for typed-ahead '^status=' 60; then
  # The runner stays on the console after the program: no key is left waiting in it, and the
  # console's input mode and screen buffer are the ones it had.
  [ "$(cat "$work/typed-ahead.txt" 2>/dev/null)" = "$console_given_back" ] ||
    fail typed-ahead "after the run: $(cat "$work/typed-ahead.txt" 2>/dev/null)"
  tm send-keys -t typed-ahead "echo after-\$((2+3))" Enter
  wait_for typed-ahead '^after-5$' 30 || fail typed-ahead "the shell does not take commands"
  # Wine's console leaves the terminal's own echo on, so the typed keys show in the pane; what
  # matters is that the shell never reads them: its next command line is the one typed after the
  # run, and the typed command never ran.
  history_of typed-ahead | grep -q '^LEAKED-42' && fail typed-ahead "typed keys reached the shell"
  history_of typed-ahead | grep -qx '[$] echo after-[$]((2+3))' ||
    fail typed-ahead "typed keys reached the shell's command line"
else
  fail typed-ahead "the typed keys did not end the wait"
fi

# --- Ctrl-Break typed as a key ends the wait as any key does.
if [ "$typed_ctrl_break" = "$ctrl_break_record" ]; then
  if wait_for ctrl-break-key '^status=' 30; then
    pane ctrl-break-key | grep -qx 'status=0' || fail ctrl-break-key "the exit status is not 0"
    pane ctrl-break-key | grep -q 'PRESS ANY KEY TO' ||
      fail ctrl-break-key "the final screen is not readable"
    [ "$(wc -c <"$work/ctrl-break-key/E.TXT" 2>/dev/null)" = 102 ] ||
      fail ctrl-break-key "E.TXT is not 102 bytes"
  else
    fail ctrl-break-key "Ctrl-Break did not end the wait"
  fi
fi

# --- The console's signals rather than key records: Ctrl-C and Ctrl-Break are keys.
for name in ctrl-c ctrl-break; do
  if wait_for "$name" '^status=' 90; then
    expected="after $([ $name = ctrl-c ] && echo Ctrl-C || echo Ctrl-Break): status 0"
    [ "$(cat "$work/$name.txt" 2>/dev/null)" = "$expected" ] ||
      fail "$name" "the signal: $(cat "$work/$name.txt" 2>/dev/null)"
  else
    fail "$name" "the run did not end"
  fi
done

if ((failures > 0)); then
  echo "console_checks: $failures failures"
  exit 1
fi
echo "console_checks: every check passed"
