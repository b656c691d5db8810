#!/usr/bin/env bash
# The web page's checks: builds the site (scripts/web.sh), runs the terminal program of a native
# build for the reference (its byte-stream transcript, E.TXT and time to the key wait, and its
# screen at the key wait in a real terminal through tmux), serves the site on 127.0.0.1 with a
# plain static file server, in a sub-folder, beside copies of it with a file missing, and drives
# headless Chromium, headless Firefox ESR and WebKitGTK (on an X server of its own) against it,
# with and without audio or a sound server, Chromium as a phone, Chromium heard through Orca
# (screen_reader.sh), and Chromium on the module built with its memory accesses and stack checked,
# the runs side by side, one for every two cores (web_test.mjs). First, Node's test runner on the
# page's scripts (tests/platform/web/unit/).
#
#   tests/platform/web/runs/run_web_tests.sh [the native program, default build/varntess]
#
# Exit status 77 (skipped) only where emscripten or a browser cannot be installed; the browsers
# that are there are still checked first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
program=${1:-$root/build/varntess}
[ -x "$program" ] || { echo "FAIL: no native program at $program (build it first)"; exit 1; }
native_build=$(cd "$(dirname "$program")" && pwd)
program=$native_build/$(basename "$program")

. "$root/scripts/lib/install_packages.sh"
. "$here/x_server.sh"

work=$(mktemp -d)
server_pid=
pulse_pid=
xvfb_pid=
cleanup() {
  if [ -f "$work/screen-reader/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$work/screen-reader/pids"
  fi
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$pulse_pid" ] || kill "$pulse_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  tmux -L "varntess-web-$$" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Two builds of the site of other versions, for the update check, then the site and the module
# with its memory checked (scripts/web.sh installs emscripten itself).
updates=$work/updates
if ! { "$root/scripts/web.sh" --version 1.0.0 --site "$updates/1.0.0" >/dev/null &&
       "$root/scripts/web.sh" --version 1.0.1 --site "$updates/1.0.1" >/dev/null &&
       "$root/scripts/web.sh" --checked; }; then
  if ! command -v emcc >/dev/null; then
    echo "SKIP: emscripten cannot be installed here"
    exit 77
  fi
  echo "FAIL: the site did not build"
  exit 1
fi
# Every component linked into the page's module has its notice among the site's notices.
"$root/scripts/lib/check_notices.sh" web "$root/build-web/cmake" "$root/notices/web.txt" ||
  { echo "FAIL: the page's third-party notices miss a component"; exit 1; }
# As a static host has them: written months ago, the second release after the first.
touch -d '2024-01-01 12:00' "$updates/1.0.0"/*
touch -d '2024-06-01 12:00' "$updates/1.0.1"/*
export VARNTESS_UPDATE_SITES=$updates/1.0.0,$updates/1.0.1
# The browsers (Debian's chromium and firefox-esr, and WebKitGTK's WebDriver server with the
# GStreamer plugin that takes its sound to a sound server), and what drives them and makes the
# reference.
browsers=()
missing_browsers=()
for entry in chromium:chromium:chromium firefox:firefox-esr:firefox-esr \
             webkit:webkit2gtk-driver:WebKitWebDriver; do
  IFS=: read -r name package command <<<"$entry"
  if [ -n "$(missing_packages "$package")" ] && ! command -v "$command" >/dev/null; then
    install_packages run_web_tests "$package" || { missing_browsers+=("$package"); continue; }
  fi
  browsers+=("$name=$(command -v "$command")")
done
if [ ${#browsers[@]} -eq 0 ]; then
  echo "SKIP: none of chromium, firefox-esr and webkit2gtk-driver can be installed here"
  exit 77
fi
for p in tmux python3 nodejs npm pulseaudio pulseaudio-utils xvfb gstreamer1.0-pulseaudio; do
  if [ -n "$(missing_packages "$p")" ] && ! command -v "$p" >/dev/null; then
    install_packages run_web_tests "$p" || { echo "FAIL: $p cannot be installed"; exit 1; }
  fi
done
site=$root/build-web/site
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)

reference=$work/reference
mkdir -p "$reference" "$work/stream" "$work/terminal"

# The tunes' entries from the core's own music reader, and the core's key translation for the
# keyboard check: helpers of the native build.
cmake --build "$native_build" --target tune_entries key_texts >/dev/null
"$native_build/tests/tune_entries" >"$reference/entries.json"
export VARNTESS_KEY_TEXTS=$native_build/tests/key_texts

# The page's scripts below the browser, under Node's own test runner over
# tests/platform/web/unit/ (a second or so in all): the built site's modules, where the build
# writes into them, and the key values through the core's key table.
VARNTESS_SITE=$site node --test "$root"/tests/platform/web/unit/*.test.mjs ||
  { echo "FAIL: the page's scripts fail their tests under node"; exit 1; }

# The byte-stream run: its transcript, E.TXT, and its time to the key wait (its input is at its
# end there, which ends the run at once).
started=$(date +%s.%N)
(cd "$work/stream" && "$program" </dev/null >"$reference/transcript.bin")
ended=$(date +%s.%N)
python3 -c "print(f'{$ended - $started:.3f}')" >"$reference/seconds.txt"
cp "$work/stream/E.TXT" "$reference/E.TXT"

# The terminal's screen at the key wait: the program in tmux at 80x25, read once it has written
# E.TXT, shown the closing screen and played its last tune (then nothing more changes on screen).
tm() { timeout 10 tmux -L "varntess-web-$$" -f /dev/null "$@"; }
tm new-session -d -x 80 -y 25 -c "$work/terminal" "$program; sleep 30"
for _ in $(seq 1 600); do
  [ -f "$work/terminal/E.TXT" ] && tm capture-pane -p | grep -q 'PRESS ANY KEY TO' && break
  sleep 0.1
done
sleep 1
tm capture-pane -p >"$reference/screen.txt"
tm send-keys x
# capture-pane ends with a line end after the 25th row.
python3 - "$reference/screen.txt" <<'EOF'
import sys
path = sys.argv[1]
rows = open(path, encoding="latin-1").read().split("\n")[:25]
rows += [""] * (25 - len(rows))
open(path, "w", encoding="latin-1").write("\n".join(rows))
EOF

# A sound server of the checks' own (PulseAudio with a null sink, its state in the work folder),
# for the runs in Firefox and WebKitGTK with a sound server.
pulse=$work/pulse
mkdir -p "$pulse/config"
HOME=$pulse XDG_CONFIG_HOME=$pulse/config XDG_RUNTIME_DIR=$pulse \
  pulseaudio --system=false --daemonize=no -n --use-pid-file=false --exit-idle-time=-1 \
  --disable-shm=yes --log-target=stderr "--load=module-null-sink sink_name=web rate=48000" \
  "--load=module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
  >"$pulse/daemon.log" 2>&1 &
pulse_pid=$!
export VARNTESS_PULSE_SERVER=unix:$pulse/native
for _ in $(seq 1 200); do
  HOME=$pulse PULSE_SERVER=$VARNTESS_PULSE_SERVER pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
HOME=$pulse PULSE_SERVER=$VARNTESS_PULSE_SERVER pactl info >/dev/null 2>&1 ||
  { echo "FAIL: the sound server did not start"; cat "$pulse/daemon.log"; exit 1; }

# A screen reader for Chromium to be heard through: Orca on an X server of its own, speaking
# into the checks' sound server through a speech-dispatcher that writes down what it says
# (screen_reader.sh). Only when asked for (VARNTESS_WEB_SCREEN_READER=1): on two busy cores, and
# with Debian 13's Orca, the last lines of the report are not always heard before the check stops
# listening, so the run is not yet one that fails only when the page is wrong.
export VARNTESS_SCREEN_READER=
for browser in "${browsers[@]}"; do
  [ "${browser%%=*}" = chromium ] || continue
  if [ "${VARNTESS_WEB_SCREEN_READER:-0}" != 1 ]; then
    echo "run_web_tests: the run heard through Orca is left out (VARNTESS_WEB_SCREEN_READER=1 runs it)"
    continue
  fi
  for p in orca speech-dispatcher speech-dispatcher-audio-plugins python3-speechd espeak-ng \
           at-spi2-core dbus-x11 pulseaudio-utils; do
    if [ -n "$(missing_packages "$p")" ]; then
      install_packages run_web_tests "$p" || { echo "FAIL: $p cannot be installed"; exit 1; }
    fi
  done
  VARNTESS_SCREEN_READER=$work/screen-reader
  "$here/screen_reader.sh" "$VARNTESS_SCREEN_READER" "$VARNTESS_PULSE_SERVER" ||
    { echo "FAIL: the screen reader did not start"; exit 1; }
done

# WebKitGTK's browser needs an X server: one of the checks' own, which picks a free display.
export VARNTESS_MINIBROWSER=
for browser in "${browsers[@]}"; do
  [ "${browser%%=*}" = webkit ] || continue
  VARNTESS_MINIBROWSER=$(dpkg -L libwebkit2gtk-4.1-0 2>/dev/null | grep '/MiniBrowser$' | head -1 ||
    true)
  [ -x "$VARNTESS_MINIBROWSER" ] || { echo "FAIL: WebKitGTK's MiniBrowser is not installed"; exit 1; }
  start_x_server "$work" || { echo "FAIL: the X server did not start"; exit 1; }
  xvfb_pid=$x_server_pid
  export VARNTESS_DISPLAY=$x_display
done

# The site on a plain static file server, in a sub-folder as a host may put it, and beside it
# copies with the program's .wasm or one of the page's modules missing.
www=$work/www
mkdir -p "$www/broken"
ln -s "$site" "$www/varntess"
cp -r "$site" "$www/broken/no-program"
rm "$www/broken/no-program/varntess.wasm" "$www/broken/no-program/service_worker.js"
cp -r "$site" "$www/broken/no-scripts"
rm "$www/broken/no-scripts/screen.js" "$www/broken/no-scripts/service_worker.js"
# And the site with the checked module in place of the page's.
cp -r "$site" "$www/checked"
cp "$root/build-web/cmake-checked/checked/varntess.js" \
  "$root/build-web/cmake-checked/checked/varntess.wasm" \
  "$www/checked/"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$www" "$port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/varntess/')" \
    2>/dev/null && break
  sleep 0.1
done

export VARNTESS_SITE=$site
VARNTESS_VERSION=$(sed -n 's/^project(varntess VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
export VARNTESS_VERSION
export VARNTESS_BROKEN_URL=http://127.0.0.1:$port/broken/
export VARNTESS_CHECKED_URL=http://127.0.0.1:$port/checked/
export VARNTESS_LICENCE=$root/LICENSE VARNTESS_NOTICES=$root/notices/web.txt
echo "site: $(du -sbL "$site" | cut -f1) bytes ($(ls "$site" | tr '\n' ' '))"
node "$here/web_test.mjs" "http://127.0.0.1:$port/varntess/" "$reference" \
  "$(IFS=,; echo "${browsers[*]}")" "${VARNTESS_WEB_SCREENSHOT:-$root/doc/web-screenshot.png}"
if [ ${#missing_browsers[@]} -gt 0 ]; then
  echo "SKIP: ${missing_browsers[*]} cannot be installed here; checked only in ${browsers[*]%%=*}"
  exit 77
fi
