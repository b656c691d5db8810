#!/usr/bin/env bash
# Installs what building and running need, builds the program as it is packaged
# (build-release/varntess) and runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh" build
"$here/build-release.sh"
exec "$here/../build-release/varntess" "$@"
