#!/usr/bin/env bash
# A screen reader for the page's checks: Orca, on an X server, a session bus and an accessibility
# bus of its own, speaking through a speech-dispatcher of its own whose one output module writes
# each utterance, with the times it began and ended, to FOLDER/said.txt, and says it with espeak-ng
# at 175 words a minute (espeak's and Orca's default rate) into the sound server PULSE_SERVER, so
# that an utterance lasts as long as it is heard.
#
#   screen_reader.sh FOLDER PULSE_SERVER
#
# Starts them and returns once Orca speaks; FOLDER/env holds the variables a browser needs to be
# read by this Orca (one NAME=value a line), FOLDER/pids the processes to end. said.txt has a line
# "S<tab>seconds<tab>text" as an utterance begins and "E<tab>seconds" as it ends (seconds since
# 1970); an utterance cut off by the next has no end.
set -euo pipefail
folder=$1
pulse_server=$2
mkdir -p "$folder/home" "$folder/run" "$folder/speechd/modules" "$folder/log"
chmod 700 "$folder/run"
: >"$folder/pids"
: >"$folder/said.txt"
export HOME=$folder/home XDG_RUNTIME_DIR=$folder/run XDG_CONFIG_HOME=$folder/home/.config
export XDG_DATA_HOME=$folder/home/.local/share XDG_CACHE_HOME=$folder/home/.cache
export PULSE_SERVER=$pulse_server SAID=$folder/said.txt

. "$(dirname "$0")/x_server.sh"
start_x_server "$folder" || { echo "the screen reader's X server did not start"; exit 1; }
echo "$x_server_pid" >>"$folder/pids"
export DISPLAY=$x_display
eval "$(dbus-launch --sh-syntax)"
echo "$DBUS_SESSION_BUS_PID" >>"$folder/pids"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$folder/at-spi.log" 2>&1 &
echo $! >>"$folder/pids"

cat >"$folder/speechd/speechd.conf" <<CONF
LogLevel 3
LogDir "$folder/log"
AudioOutputMethod "pulse"
AddModule "said" "sd_generic" "said.conf"
DefaultModule said
DefaultLanguage "en"
CONF
# The module puts the text in for the first $DATA only; it goes to espeak-ng on standard input,
# so that a line beginning with a minus sign is no option.
cat >"$folder/speechd/modules/said.conf" <<'CONF'
GenericExecuteSynth "text=\'$DATA\'; printf 'S\\t%s\\t%s\\n' \"$(date +%s.%N)\" \"$text\" >> \"$SAID\"; printf '%s' \"$text\" | espeak-ng -s 175 --stdout | paplay && printf 'E\\t%s\\n' \"$(date +%s.%N)\" >> \"$SAID\""
AddVoice "en" "MALE1" "en"
GenericLanguage "en" "en" "utf-8"
CONF
speech-dispatcher -s -t 0 -C "$folder/speechd" -S "$folder/speechd.sock" -L "$folder/log" \
  -m /usr/lib/speech-dispatcher-modules >"$folder/speechd.log" 2>&1 &
echo $! >>"$folder/pids"
export SPEECHD_ADDRESS=unix_socket:$folder/speechd.sock
for _ in $(seq 1 100); do
  [ -S "$folder/speechd.sock" ] && break
  sleep 0.1
done
[ -S "$folder/speechd.sock" ] ||
  { echo "the screen reader's speech-dispatcher did not start"; cat "$folder/speechd.log"; exit 1; }

orca --replace --debug-file="$folder/orca.debug" >"$folder/orca.log" 2>&1 &
echo $! >>"$folder/pids"
for _ in $(seq 1 300); do
  grep -q "Screen reader on" "$folder/said.txt" && break
  sleep 0.1
done
grep -q "Screen reader on" "$folder/said.txt" ||
  { echo "Orca did not speak"; tail -20 "$folder/orca.log"; exit 1; }
for name in DISPLAY DBUS_SESSION_BUS_ADDRESS HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME \
            XDG_CACHE_HOME; do
  echo "$name=${!name}"
done >"$folder/env"
