#!/usr/bin/env bash
# Sets up, builds and runs varntess.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh" >&2
"$here/build.sh" "$here/../build"
exec "$here/../build/varntess" "$@"
