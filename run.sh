#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

scripts/setup.sh --program
scripts/build-ui.sh

# The build people run never allows automation and reports the project's version; the fee
# receiver and the updater's settings come from the environment when given there, else from the
# tree's cache.
settings=(-DCMAKE_BUILD_TYPE=Release -DHALVEK_AUTOMATION=OFF -DHALVEK_VERSION=)
[[ -v HALVEK_FEE_RECEIVER ]] && settings+=("-DHALVEK_FEE_RECEIVER=$HALVEK_FEE_RECEIVER")
[[ -v HALVEK_UPDATER_ENDPOINT ]] && settings+=("-DHALVEK_UPDATER_ENDPOINT=$HALVEK_UPDATER_ENDPOINT")
[[ -v HALVEK_UPDATER_PUBKEY ]] && settings+=("-DHALVEK_UPDATER_PUBKEY=$HALVEK_UPDATER_PUBKEY")
cmake -S . -B build-release "${settings[@]}"
cmake --build build-release -j "$(nproc)" --target halvek

export NO_AT_BRIDGE=1
exec build-release/halvek "$@"
