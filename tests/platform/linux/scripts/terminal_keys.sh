#!/usr/bin/env bash
# Every key string that the terminfo descriptions of the Linux console, rxvt-unicode, screen,
# xterm-256color and st-256color give for F1 to F20, the cursor, editing and page keys, typed raw
# into a tmux pane whose TERM names that description, ends the key wait with its PC key text; a
# sequence that is no key is skipped and the letter after it taken at once, and so is a reply or
# a report; and é arrives as its PC character in a UTF-8 and a Latin-1 locale, as '?' in the C
# locale. The program's own key
# wait ends on the Linux console's Shift-F3, and on a letter typed after a sequence that is no key.
#   terminal_keys.sh path/to/varntess   (VARNTESS_CONSOLE_PROBE names the console probe)
set -u

PROGRAM=${1:-}
. "$(dirname "$0")/lib/terminal_harness.sh" termkeys
. "$(dirname "$0")/lib/key_wait.sh"
command -v tput >/dev/null || { echo "tput is not installed"; exit 77; }

# How long a key may take to show, in tenths of a second.
key_wait_tenths=${VARNTESS_KEY_WAIT_TENTHS:-100}
failures=()

# The probe in a fresh pane, with the environment given.
start_probe() {
  new_pane 80 25
  tm send-keys "env $* '$probe'; echo probe-exit=\$?" Enter
  wait_for '^ready$' || fail "the probe did not start with $*"
}

end_probe() {
  tm send-keys q
  wait_for '^probe-exit=0$' || fail "the probe did not end on q with status 0"
}

last_key_line() { pane_text | grep '^key' | tail -1; }

# check_typed NAME EXPECTED HEX...: the bytes typed raw end the wait with the key text EXPECTED
# (the decimal bytes the probe shows). The key before must have given another text.
check_typed() {
  local name=$1 expected="key $2" attempt
  shift 2
  tm send-keys -H "$@"
  for attempt in $(seq 1 "$key_wait_tenths"); do
    [ "$(last_key_line)" = "$expected" ] && return 0
    sleep 0.1
  done
  failures+=("$name")
  echo "FAIL: $name (typed $*) did not give '$expected'; last: '$(last_key_line)'"
  # Whatever the probe kept of it must not stand before the next key.
  tm send-keys z
  sleep 0.3
}

hex_of() { od -An -tx1 -v | tr -s ' \n' '  '; }

# The PC key text of a key that a description names.
pc_key_text() {
  case $1 in
  kf1) echo "0 59" ;; kf2) echo "0 60" ;; kf3) echo "0 61" ;; kf4) echo "0 62" ;;
  kf5) echo "0 63" ;; kf6) echo "0 64" ;; kf7) echo "0 65" ;; kf8) echo "0 66" ;;
  kf9) echo "0 67" ;; kf10) echo "0 68" ;; kf11) echo "0 133" ;; kf12) echo "0 134" ;;
  kcuu1) echo "0 72" ;; kcud1) echo "0 80" ;; kcub1) echo "0 75" ;; kcuf1) echo "0 77" ;;
  khome) echo "0 71" ;; kend) echo "0 79" ;; kpp) echo "0 73" ;; knp) echo "0 81" ;;
  kich1) echo "0 82" ;; kdch1) echo "0 83" ;;
  esac
}

# F13 to F20: in the xterm family's descriptions the string says Shift-F1 to Shift-F8; in the
# Linux console's and rxvt's they are what Shift-F3 to Shift-F10 send.
shifted_text() {
  local number=$1 term=$2
  case $term in
  xterm* | st*) echo "0 $((84 + number - 13))" ;;
  *) echo "0 $((86 + number - 13))" ;;
  esac
}

for term in linux rxvt-unicode screen xterm-256color st-256color; do
  infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo description of $term"; exit 77; }
  start_probe TERM="$term" LC_ALL=C.UTF-8
  checked=0
  for capability in kf1 kf2 kf3 kf4 kf5 kf6 kf7 kf8 kf9 kf10 kf11 kf12 kf13 kf14 kf15 kf16 \
    kf17 kf18 kf19 kf20 kcuu1 kcud1 kcub1 kcuf1 kich1 kdch1 khome kend kpp knp; do
    bytes=$(tput -T "$term" "$capability" 2>/dev/null | hex_of) || continue
    [ -n "${bytes// /}" ] || continue
    case $capability in
    kf1[3-9] | kf20) expected=$(shifted_text "${capability#kf}" "$term") ;;
    *) expected=$(pc_key_text "$capability") ;;
    esac
    # shellcheck disable=SC2086 # the hex bytes are separate arguments
    check_typed "$term $capability" "$expected" $bytes
    checked=$((checked + 1))
  done
  # A sequence that is no key, and a letter in the same write.
  check_typed "$term unknown sequence then x" "120" 1b 5b 39 39 7e 78
  echo "$term: $checked keys of its description checked"
  end_probe
done

# é in three locales. The Latin-1 locale is built for the test where the system has none.
latin1=de_DE.ISO-8859-1
locale_env=""
if ! locale -a 2>/dev/null | grep -qix 'de_DE.iso88591'; then
  command -v localedef >/dev/null || { echo "localedef is not installed"; exit 77; }
  mkdir -p "$work_dir/locales"
  localedef -i de_DE -f ISO-8859-1 "$work_dir/locales/$latin1" >/dev/null 2>&1 ||
    fail "localedef could not build $latin1"
  locale_env="LOCPATH=$work_dir/locales"
fi
start_probe TERM=xterm-256color LC_ALL=C.UTF-8
check_typed "UTF-8 e-acute" "130" c3 a9
check_typed "UTF-8 euro sign" "63" e2 82 ac
end_probe
start_probe TERM=xterm-256color $locale_env LC_ALL=$latin1
check_typed "Latin-1 e-acute" "130" e9
check_typed "Latin-1 sharp s" "225" df
check_typed "Latin-1 u-umlaut" "129" fc
end_probe
start_probe TERM=xterm-256color LC_ALL=C
check_typed "C locale e9" "63" e9
end_probe

# Replies to queries, and reports, each in one write with a letter after it: only the letters
# are keys (a DCS status reply, an X10 mouse report, an APC reply ending in ST; tmux takes the
# OSC and CSI ones typed into it for itself, so the unit tests alone have those).
start_probe TERM=xterm-256color LC_ALL=C.UTF-8
for typed in '\eP1$r0m\e\\y' '\e[M !!z' '\e_Gi=1;OK\e\\w'; do
  # shellcheck disable=SC2046 # the hex bytes are separate arguments
  tm send-keys -H $(printf "$typed" | hex_of)
done
for attempt in $(seq 1 "$key_wait_tenths"); do
  [ "$(last_key_line)" = "key 119" ] && break
  sleep 0.1
done
replies_keys=$(pane_text | grep '^key' | tr '\n' '|')
if [ "$replies_keys" != "key 121|key 122|key 119|" ]; then
  failures+=("replies then letters")
  echo "FAIL: replies each followed by a letter gave the keys '$replies_keys'"
fi
end_probe

# program_wait NAME HEX...: the program, run to its key wait with TERM=linux (fast silent sound),
# ends on the bytes typed raw.
program_wait() {
  local name=$1 attempt pid=""
  shift
  [ -x "$PROGRAM" ] || return 0
  new_pane 80 25
  rm -f "$work_dir/program.pid"
  cat >"$work_dir/run_program.sh" <<SCRIPT
cd '$work_dir' && echo \$\$ >program.pid &&
  exec env TERM=linux LC_ALL=C.UTF-8 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='$work_dir/sound.raw' \\
    SDL_DISKAUDIODELAY=0 '$PROGRAM'
SCRIPT
  tm send-keys "sh '$work_dir/run_program.sh'; echo program-exit=\$?" Enter
  for attempt in $(seq 1 600); do
    [ -z "$pid" ] && [ -s "$work_dir/program.pid" ] && pid=$(cat "$work_dir/program.pid")
    [ -n "$pid" ] && waits_for_key "$pid" && break
    sleep 0.1
  done
  [ -n "$pid" ] && waits_for_key "$pid" || fail "the program did not reach its key wait"
  tm send-keys -H "$@"
  for attempt in $(seq 1 "$key_wait_tenths"); do
    pane_text | grep -q '^program-exit=0$' && return 0
    sleep 0.1
  done
  failures+=("program: $name")
  echo "FAIL: the program's key wait did not end on $name (typed $*)"
}
program_wait "linux Shift-F3" 1b 5b 32 35 7e
program_wait "unknown sequence then x" 1b 5b 39 39 7e 78

if [ ${#failures[@]} -gt 0 ]; then
  echo "FAIL: ${#failures[@]} keys did not end the wait as they should:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "terminal keys: all checks passed"
