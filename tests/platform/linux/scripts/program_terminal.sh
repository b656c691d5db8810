#!/usr/bin/env bash
# The whole program in a real terminal: tmux at 80x25, driven by keys as a user would.
#   program_terminal.sh path/to/varntess
set -u

PROGRAM=$(readlink -f "$1")
. "$(dirname "$0")/lib/terminal_harness.sh" program
binary=$PROGRAM
work=$work_dir

# The pane as it shows now, without its history.
pane() { tm capture-pane -p -t run; }

# The sanitizers' settings of the test run (with the harness's files for their reports) reach the
# program in the pane on its command line: the pane's shell need not have the environment the
# tests were started with. The program's standard error goes to a file, shown when a check fails.
sanitizer_env=""
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && sanitizer_env+="$name='${!name}' "
done
fast_sound="${sanitizer_env}SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw SDL_DISKAUDIODELAY=0"
silent_clock="${sanitizer_env}SDL_AUDIODRIVER=none"

# A fresh shell in an 80x25 pane, its screen cleared, ready for a command line.
start_shell() {
  tm kill-session -t run >/dev/null 2>&1
  rm -f "$work/E.TXT"
  tm new-session -d -s run -x 80 -y 25 -c "$work" "env -i HOME=$work TERM=screen PATH=/usr/bin:/bin PS1='$ ' bash --norc --noprofile"
  tm set-option -t run status off >/dev/null
  wait_for '^[$]' || fail "the shell did not start"
  tm send-keys -t run "clear; echo cleared-\$((3*3))" Enter
  wait_for '^cleared-9$' || fail "the shell did not clear its screen"
  tm send-keys -t run "clear" Enter
  shell_ready
}
# The pane shows nothing but the prompt.
shell_ready() {
  local deadline=$((SECONDS + 30))
  while ((SECONDS < deadline)); do
    [ "$(pane | grep -c .)" = 1 ] && pane | grep -qx '[$] *' && return 0
    sleep 0.1
  done
  fail "the shell's screen was not cleared"
}
# The closing screen whole: its last row is drawn.
closing_screen_shown() { wait_for "^    8990919293949596979899100101102"; }

# A fresh shell that runs the program with the settings in $1 before it, up to its closing screen;
# a run that never shows it fails as the run that $2 names.
run_to_closing_screen() {
  start_shell
  tm send-keys -t run "$1 $binary 2>>$work/errors; echo status=\$?" Enter
  closing_screen_shown || { fail "the closing screen did not appear${2:+ ($2)}"; return 1; }
}

# Whether the pane shows the closing screen's rows as check_closing_rows wants them.
closing_rows_right() { (fail() { exit 1; }; check_closing_rows "" >/dev/null); }
# The rows of the closing screen in their places, with the cursor row and row 25 blank.
check_closing_rows() {
  local screen
  screen=$(pane)
  row() { printf '%s\n' "$screen" | sed -n "${1}p" | sed 's/ *$//'; }
  # 27 lines printed: line 27 ends on row 23, the cursor waits on the blank row 24, and line 5,
  # "EIGENVALUES ARE", is now the top row.
  [ "$(row 1)" = "EIGENVALUES ARE" ] || fail "$1: row 1: $(row 1)"
  [ "$(row 15)" = " 1                                 2   Varnholm-Tesse Matrix" ] || fail "$1: row 15: $(row 15)"
  [ "$(row 16)" = " 3 4                     5 6 7 8 910    83 -6  61" ] || fail "$1: row 16: $(row 16)"
  [ "$(row 17)" = "1112                    131415161718   -87 -70  65" ] || fail "$1: row 17: $(row 17)"
  [ "$(row 18)" = "192021222324252627282930313233343536    13 -81  33" ] || fail "$1: row 18: $(row 18)"
  [ "$(row 21)" = "8788103                                CONTINUE" ] || fail "$1: row 21: $(row 21)"
  [ "$(row 23)" = "    8990919293949596979899100101102" ] || fail "$1: row 23: $(row 23)"
  [ -z "$(row 24)" ] || fail "$1: row 24 is not blank: $(row 24)"
  [ -z "$(row 25)" ] || fail "$1: row 25 is not blank: $(row 25)"
}

# --- The closing screen in its place, a key ends the run, the terminal is usable afterwards.
if run_to_closing_screen "$fast_sound"; then
  check_closing_rows "closing screen"
  pane | grep -q "status=" && fail "the run ended before a key was pressed"
  tm send-keys -t run "x"
  wait_for "status=0" || fail "a key did not end the run"
  pane | grep -q "PRESS ANY KEY TO" || fail "the final screen is not readable after the run"
  [ "$(wc -c < "$work/E.TXT")" -eq 102 ] || fail "E.TXT is not 102 bytes"
  tm send-keys -t run "clear; echo \"M=\$(stty -a | tr ' ;' '\n\n' | grep -xE 'icanon|echo|isig|ixon' | sort | tr '\n' ,)\"; echo ok-\$((40 + 2))" Enter
  wait_for "ok-42" || fail "the shell does not take commands after the run"
  pane | grep -qx "M=echo,icanon,isig,ixon," || fail "terminal modes not restored"
fi

# --- A failure at the terminal: the report, then the key prompt, and a key ends the run.
start_shell
mkdir "$work/E.TXT"
tm send-keys -t run "$fast_sound $binary 2>>$work/errors; echo status=\$?" Enter
if wait_for "Hit any key to return to system"; then
  pane | grep -q "^Path/File access error in module VARNTESS at address 0001:0140" ||
    fail "the failure report is not on the screen"
  pane | grep -q "status=" && fail "the run ended before the prompt's key"
  tm send-keys -t run "y"
  wait_for "status=0" || fail "a key at the prompt did not end the run"
else
  fail "no key prompt after the failure"
fi
rmdir "$work/E.TXT"

# --- F1 ends the key wait too.
if run_to_closing_screen "$fast_sound" "F1 run"; then
  tm send-keys -t run F1
  wait_for "status=0" || fail "F1 did not end the key wait"
fi

# --- A key pressed early, while the tunes play in real time, ends the wait at the first poll.
if run_to_closing_screen "$silent_clock" "early key run"; then
  tm send-keys -t run "k"
  wait_for "status=0" || fail "an early key did not end the key wait"
fi

# --- A paste longer than the terminal's input buffer, typed while the closing tunes play: the
# first key ends the wait and none of the rest reaches the shell afterwards.
if run_to_closing_screen "$silent_clock" "paste run"; then
  tm send-keys -t run -l "$(head -c 6000 /dev/zero | tr '\0' a)"
  tm send-keys -t run Enter
  tm send-keys -t run -l 'echo LEAKED-$((40+2))'
  tm send-keys -t run Enter
  # What reached the shell would push the pane's lines up: the checks read its history too.
  pane_history() { tm capture-pane -p -t run -S -1000; }
  ended=0
  for attempt in $(seq 1 600); do
    pane_history | grep -q "status=0" && ended=1 && break
    sleep 0.1
  done
  if ((ended == 1)); then
    tm send-keys -t run "echo after-\$((2+3))" Enter
    wait_for "^after-5$" || fail "the shell does not take commands after the paste"
    pane_history | grep -q "LEAKED-42" && fail "typed keys reached the shell after the run"
    pane_history | grep -q "aaaa" && fail "typed keys reached the shell after the run"
  else
    fail "the paste did not end the key wait"
  fi
fi

# --- LINES and COLUMNS left in the environment from another window size: the screen follows
# the terminal's own size.
if run_to_closing_screen "LINES=24 COLUMNS=60 $fast_sound" "stale LINES and COLUMNS"; then
  check_closing_rows "stale LINES and COLUMNS"
  tm send-keys -t run "x"
  wait_for "status=0" || fail "a key did not end the run (stale LINES)"
fi

# --- The window shrinks and grows back during the key wait: the whole screen is drawn again.
if run_to_closing_screen "$fast_sound" "resize run"; then
  # Drawn again for 10 rows: its top ten rows, up to the first base-2 line.
  tm resize-window -t run -x 80 -y 10
  redrawn=0
  for attempt in $(seq 1 300); do
    small=$(pane)
    if [ "$(printf '%s\n' "$small" | sed -n 1p)" = "EIGENVALUES ARE" ] &&
      [ "$(printf '%s\n' "$small" | sed -n 10p | sed 's/ *$//')" = "1111111111111010" ]; then
      redrawn=1
      break
    fi
    sleep 0.1
  done
  ((redrawn == 1)) || fail "the screen was not drawn again for the smaller window"
  # And for 25 rows again, whole.
  tm resize-window -t run -x 80 -y 25
  for attempt in $(seq 1 300); do
    closing_rows_right && break
    sleep 0.1
  done
  check_closing_rows "after a resize"
  tm send-keys -t run "x"
  wait_for "status=0" || fail "a key did not end the run (resize)"
fi

# --- The terminal hangs up during the key wait without a hang-up signal (the program is not in
# the terminal's session): the wait ends as at the end of redirected input, and nothing spins.
start_shell
cp "$binary" "$work/varntess-hangup"
tm send-keys -t run "$fast_sound setsid -w $work/varntess-hangup 2>>$work/errors" Enter
if closing_screen_shown; then
  tm kill-session -t run
  gone=0
  for attempt in $(seq 1 300); do
    if ! pgrep -f "$work/varntess-hangup" >/dev/null; then
      gone=1
      break
    fi
    sleep 0.1
  done
  if ((gone == 0)); then
    fail "the run went on after its terminal hung up"
    pkill -f "$work/varntess-hangup"
  fi
else
  fail "the closing screen did not appear (hang-up run)"
fi

echo "program terminal checks passed"
