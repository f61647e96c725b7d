#!/usr/bin/env bash
# Builds the shell's unit tests with ThreadSanitizer into build-tsan/ and runs them once.
# JOBS sets the build's parallelism (default 4).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-tsan"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEK_SANITIZER=thread >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target halvek_shell_tests
TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:${TSAN_OPTIONS:-}" "$build/halvek_shell_tests"
