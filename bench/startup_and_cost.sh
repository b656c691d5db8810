#!/usr/bin/env bash
# The start and the cost of a run, side by side with the floor of this machine:
#   - exec to the first byte on a pipe, and exec to the title on a terminal of 80x25 (a
#     pseudo-terminal with TERM=tmux-256color, as in tmux), over STARTS starts each, without a
#     sound device and with one (a PulseAudio daemon of the benchmark's own with a null sink),
#     against a minimal C program that prints one byte;
#   - whole runs, the key supplied in advance, RUNS of them on the silent clock and through the
#     daemon: wall time against the tick model, CPU share (user + system over wall), wake-ups per
#     second (context switches), peak resident memory, and the daemon's own CPU per run.
# Each figure is printed as minimum, median and maximum.
#
# Usage: bench/startup_and_cost.sh [BINARY] [STARTS] [RUNS]   (defaults: build/varntess 20 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-$here/../build/varntess}")
starts=${2:-20}
runs=${3:-5}
# The model of bench/run_bench.sh: 8339 ticks of 2048 cycles of the 1,193,180 Hz clock from the
# opening tune's first note to the key wait.
model_seconds=$(awk 'BEGIN { printf "%.4f", 8339 * 2048 / 1193180 }')

work=$(mktemp -d /tmp/varntess-bench-XXXXXX)
daemon=
cleanup() {
  if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -o "$work/startup_probe" "$here/startup_probe.c" -lutil
printf '#include <unistd.h>\nint main(void) { return write(1, "V", 1) != 1; }\n' > "$work/one_byte.c"
cc -O2 -o "$work/one_byte" "$work/one_byte.c"
probe=$work/startup_probe
cd "$work"  # the runs write E.TXT here

# The sound server, started as the tests start theirs.
env HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" \
    PULSE_STATE_PATH="$work/state" PULSE_RUNTIME_PATH="$work/runtime" \
  pulseaudio --system=false --daemonize=no -n --use-pid-file=false --exit-idle-time=-1 \
    --realtime=yes --high-priority=yes --disable-shm=yes --log-target=stderr \
    "--load=module-null-sink sink_name=capture format=float32le channels=1 rate=48000 norewinds=1" \
    "--load=module-native-protocol-unix auth-anonymous=1 socket=$work/native" 2>"$work/daemon.log" &
daemon=$!
for _ in $(seq 100); do
  PULSE_SERVER="unix:$work/native" pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
silent=(env SDL_AUDIODRIVER=none)
server=(env PULSE_SERVER="unix:$work/native" SDL_AUDIODRIVER=pulseaudio)

ratio() {  # the median of a probe line over the median of another
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); printf "%.1f", x[3] / y[3] }'
}
show() { printf '%-44s %s\n' "$1" "$2"; }

echo "binary $binary; $starts starts, $runs whole runs; figures: min median max"
echo "== start"
floor_pipe=$("$probe" pipe V "$starts" "$work/one_byte")
floor_tty=$(TERM=tmux-256color "$probe" tty V "$starts" "$work/one_byte")
show "floor (one byte, C), pipe, ms" "${floor_pipe#* }"
show "floor (one byte, C), terminal, ms" "${floor_tty#* }"
for kind in silent server; do
  declare -n with="$kind"
  pipe_line=$("${with[@]}" "$probe" pipe Varnholm "$starts" "$binary")
  tty_line=$("${with[@]}" TERM=tmux-256color "$probe" tty Varnholm "$starts" "$binary")
  label=$([ "$kind" = silent ] && echo "no sound device" || echo "sound server")
  show "exec to first byte, pipe, $label, ms" "${pipe_line#* } (x$(ratio "$pipe_line" "$floor_pipe") floor)"
  show "exec to title, terminal, $label, ms" "${tty_line#* } (x$(ratio "$tty_line" "$floor_tty") floor)"
done

echo "== whole run (model $model_seconds s to the key wait)"
ticks() { awk '{ print $14 + $15 }' "/proc/$daemon/stat"; }
for kind in silent server; do
  declare -n with="$kind"
  before=$(ticks)
  lines=$("${with[@]}" "$probe" run "$runs" "$binary")
  after=$(ticks)
  label=$([ "$kind" = silent ] && echo "silent clock" || echo "sound server")
  while read -r name low mid high; do
    show "$label: $name" "$low $mid $high"
  done <<<"$lines"
  wall=$(awk '$1 == "run_wall_s" { print $3 }' <<<"$lines")
  show "$label: median wall against the model" "$(awk -v w="$wall" -v m="$model_seconds" 'BEGIN { printf "%+.2f %%", 100 * (w - m) / m }')"
  if [ "$kind" = server ]; then
    hz=$(getconf CLK_TCK)
    show "sound server: daemon CPU per run, s" "$(awk -v t=$((after - before)) -v n="$runs" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz / n }')"
  fi
done
