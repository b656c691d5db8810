# Shared by the terminal checks: finds the console probe, runs tmux on a private server per pane,
# and reads the pane. Sourced as: . lib/terminal_harness.sh NAME, with $1 of the script still the
# path of the built varntess in PROGRAM.
harness_name=$1
probe="${VARNTESS_CONSOLE_PROBE:-$(dirname "${PROGRAM:-.}")/tests/console_probe}"
if [ ! -x "$probe" ]; then
  echo "console probe not found at $probe"
  exit 77
fi
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed"
  exit 77
fi

socket_base="varntess-$harness_name-$$"
socket=$socket_base
pane_count=0
tm() { timeout 60 tmux -L "$socket" -f /dev/null "$@"; }
# An ended server leaves its socket file behind.
remove_sockets() { rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket_base" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket_base"-*; }
trap 'tm kill-server >/dev/null 2>&1; remove_sockets' EXIT

pane_text() { tm capture-pane -p -S -200; }
# What the programs run in the panes said: the standard error a script kept in $work_dir/errors,
# and the sanitizers' reports (in a build with them), which go to files of their own since a
# program on a terminal sends its standard error nowhere.
show_program_reports() {
  local report
  for report in "$work_dir/errors" "$work_dir"/sanitizer/*; do
    [ -s "$report" ] || continue
    echo "--- ${report#"$work_dir"/}:"
    cat "$report"
  done
}
fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  pane_text
  show_program_reports
  exit 1
}
# Waits up to 30 s for a line of the pane to match the extended regular expression.
wait_for() {
  local attempt
  for attempt in $(seq 1 300); do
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

work_dir=$(mktemp -d)
trap 'tm kill-server >/dev/null 2>&1; remove_sockets; rm -rf "$work_dir"' EXIT
mkdir "$work_dir/sanitizer"
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  export "$name=${!name:+${!name}:}log_path=$work_dir/sanitizer/report"
done

new_pane() {
  tm kill-server >/dev/null 2>&1
  # A fresh server each time: a new one on the socket of a server still ending can fail.
  pane_count=$((pane_count + 1))
  socket="$socket_base-$pane_count"
  tm new-session -d -x "${1:-80}" -y "${2:-25}" "env PS1='$ ' bash --norc --noprofile" || fail "tmux did not start"
}
