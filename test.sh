#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

scripts/setup.sh
# Layers, formatting and lint first: they take seconds and name the files at fault.
scripts/check-layers.sh
scripts/check-format.sh
scripts/check-ui.sh
scripts/build-ui.sh

jobs="$(nproc)"
# The test build pays the provider fee to a test key (ed25519 seed: SHA-256 of "halvek test fee
# receiver"), so the real-window run can send SOL on the local VM; release builds set their own.
test_fee_receiver=3duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sqv
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEK_AUTOMATION=ON -DHALVEK_FEE_RECEIVER="$test_fee_receiver"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
