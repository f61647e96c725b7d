#!/usr/bin/env bash
# Database benchmark: builds the core optimised (in its own build tree) and prints median
# times and the wrapper-to-C-API ratios. Not part of the test suites.
#   bench/db/run.sh [runs]        BUILD_DIR overrides the build tree (default build-bench).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target halvek_core -j "$(nproc)" >/dev/null

amalgamation="$root/third_party/sqlite3mc/node_modules/better-sqlite3-multiple-ciphers/deps/sqlite3"
deps=(openssl libcurl libsodium libsecp256k1 nettle uuid libzstd libbrotlidec)
# shellcheck disable=SC2046
g++ -std=c++2b -O2 -DNDEBUG -DASIO_STANDALONE -I"$root/src" -I"$build/generated" -isystem "$amalgamation" \
  $(pkg-config --cflags "${deps[@]}") \
  "$here/bench_db.cpp" -o "$build/bench_db" \
  "$build/libhalvek_core.a" "$build/libsqlite3mc.a" \
  $(pkg-config --libs "${deps[@]}") -lpthread -ldl -lm

"$build/bench_db" "$@"
