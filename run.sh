#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Run it as yourself: only the
# installation of missing packages asks for sudo, the build and the window are yours.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

# A tree an earlier run as root left behind cannot be rebuilt by a user.
for dir in build-release ui/node_modules ui/dist third_party/sqlite3mc/node_modules; do
  if [[ -e "$dir" && ! -w "$dir" ]]; then
    echo "run: $dir belongs to $(stat -c %U "$dir") (an earlier run as root?): remove it, then run ./run.sh again" >&2
    exit 1
  fi
done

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
