#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

scripts/setup.sh
scripts/build-ui.sh

# The build people run never allows automation.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DHALVEK_AUTOMATION=OFF
cmake --build build-release -j "$(nproc)" --target halvek

if [[ ! -x build-release/halvek ]]; then
  echo "run.sh: the window program is not built yet (no src/main.cpp); only the core and its tests exist." >&2
  exit 1
fi
export NO_AT_BRIDGE=1
exec build-release/halvek "$@"
