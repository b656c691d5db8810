#!/usr/bin/env bash
# The program under a small limit on its address space, in a real terminal (tmux at 80x25): at
# each size it either runs, or ends as soon as memory runs out with the report "Out of memory" on
# the screen; never by a signal, and the terminal is always given back (its modes as before, the
# program's full screen left).
#   out_of_memory.sh path/to/varntess
set -u

PROGRAM=$(readlink -f "$1")
. "$(dirname "$0")/lib/terminal_harness.sh" memory

command -v prlimit >/dev/null || { echo "prlimit is not installed (util-linux)"; exit 77; }
# The sanitizers reserve terabytes of address space at the start: no limit on it can hold.
if grep -aq '__asan_init\|__tsan_init' "$PROGRAM"; then
  echo "a sanitizer build cannot run under a limit on its address space"
  exit 77
fi

# A program of another machine runs in an emulator (qemu-user), which the limit would hold instead.
machine_of() { od -An -t x2 -j 18 -N 2 "$1" | tr -d ' '; }
if [ "$(machine_of "$PROGRAM")" != "$(machine_of "$(readlink -f /bin/sh)")" ]; then
  echo "the program is run by an emulator here: a limit on the address space would be the emulator's"
  exit 77
fi

# Sizes from one too small for the program's own libraries to be mapped, through those where its
# first allocations fail (7 MiB), to those where it runs to its end.
for mib in 6 7 8 9; do
  new_pane 80 25
  tm send-keys "cd '$work_dir' && SDL_AUDIODRIVER=none prlimit --as=$((mib << 20)) '$PROGRAM' 2>>'$work_dir/errors'; echo \"status=\$?\"" Enter
  # A whole run takes 15 s; a loaded machine may take several times that.
  deadline=$((SECONDS + 180))
  while ((SECONDS < deadline)); do
    text=$(pane_text)
    grep -q '^status=' <<<"$text" && break
    # A run that got through its start waits for a key at its end.
    grep -q 'CONTINUE' <<<"$text" && tm send-keys " "
    sleep 0.2
  done
  status=$(pane_text | grep '^status=' | tail -1 | cut -d= -f2)
  if [ -z "$status" ]; then
    ps -C varntess -o pid,stat,wchan:24,nlwp,etime,args || true
    for task in /proc/$(pgrep -n -x varntess)/task/*; do
      echo "thread ${task##*/}: $(cat "$task/wchan" 2>/dev/null) $(cat "$task/stat" 2>/dev/null | cut -d' ' -f3)"
    done
    fail "$mib MiB: the run did not end"
  fi
  [ "$status" -lt 128 ] || fail "$mib MiB: ended by signal $((status - 128))"
  [ "$(tm display-message -p '#{alternate_on}')" = 0 ] || fail "$mib MiB: the full screen was left up"
  if pane_text | grep -q 'Out of memory'; then
    outcome="Out of memory"
  elif pane_text | grep -q 'CONTINUE'; then
    outcome="ran to its end"
  elif [ "$status" = 127 ]; then
    outcome="not started (the loader found no room)"
  else
    fail "$mib MiB: status $status without a report"
  fi
  check_terminal_modes >/dev/null
  echo "$mib MiB: $outcome, status $status"
done
echo "out_of_memory: every size passed"
