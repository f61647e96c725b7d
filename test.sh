#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

scripts/setup.sh
scripts/build-ui.sh

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEK_AUTOMATION=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
