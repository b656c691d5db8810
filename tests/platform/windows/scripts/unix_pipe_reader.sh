#!/usr/bin/env bash
# varntess.exe under Wine with standard output a Unix pipe whose reader goes after 10 bytes
# (`wine varntess.exe | head -c 10`): the next write fails, and the run ends then with status 1,
# as on Linux. Standard input is a FIFO held open and never written, so that a run which missed
# the failed write would wait for its key until the timeout (status 124).
#   unix_pipe_reader.sh path/to/varntess.exe
# Wine's environment (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES) comes from the caller.
set -u
program=$(readlink -f "$1")
command -v wine >/dev/null || { echo "unix_pipe_reader: wine is not installed"; exit 77; }
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
cd "$work" || exit 1
mkfifo input
exec 3<>input
timeout 120 wine "$program" <&3 | head -c 10 >/dev/null
status=${PIPESTATUS[0]}
if [ "$status" != 1 ]; then
  echo "FAIL: the run ended with status $status, not 1 (124: it went on to wait for its key)"
  exit 1
fi
echo "unix_pipe_reader: the run ended with status 1"
