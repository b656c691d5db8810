# An X server of the checks' own (Xvfb, which picks a free display), sourced by the page's check
# scripts: start_x_server FOLDER starts it with its log in FOLDER/xvfb.log and sets x_server_pid
# and x_display (":N"); returns 1, with the log shown, where it did not start.
start_x_server() {
  local folder=$1 _
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" \
    >"$folder/xvfb.log" 2>&1 &
  x_server_pid=$!
  x_display=
  for _ in $(seq 1 100); do
    x_display=$(tr -dc 0-9 <"$folder/display")
    [ -n "$x_display" ] && break
    sleep 0.1
  done
  [ -n "$x_display" ] || { cat "$folder/xvfb.log"; return 1; }
  x_display=:$x_display
}
