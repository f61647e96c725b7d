#!/usr/bin/env bash
# Builds the window program with AddressSanitizer (and UBSan) into build-asan/ and runs the real
# window tests against it: the stress test first, then the others. Fails when a test fails or
# the sanitizer reported anything. JOBS sets the build's parallelism (default 4); TESTS names the
# window tests to run (default: stress calls window instance network).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-asan"
jobs="${JOBS:-4}"
tests="${TESTS:-stress calls window instance network}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEK_AUTOMATION=ON -DHALVEK_SANITIZER=address >/dev/null
cmake --build "$build" -j "$jobs" --target halvek halvek-shell-test-page

reports="$build/asan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# The shell leaks its application object on purpose and the process ends with _Exit, so leak
# checking says nothing here; every other finding stops the program and is written to $reports.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"

status=0
for name in $tests; do
  echo "asan-window: $name"
  log="$build/asan-$name.log"
  if ! HALVEK_BINARY="$build/halvek" HALVEK_PAGE_BINARY="$build/halvek-shell-test-page" \
    node --test --test-concurrency=1 "$here/tests/shell/$name.test.mjs" >"$log" 2>&1; then
    status=1
    echo "asan-window: $name failed, see $log"
  fi
  grep -E "^ *(not )?ok |^# (pass|fail)" "$log" || true
done

if compgen -G "$reports/*" >/dev/null; then
  echo "asan-window: the sanitizers reported:"
  for f in "$reports"/*; do
    echo "== $f"
    cat "$f"
  done
  status=1
else
  echo "asan-window: no sanitizer reports"
fi
exit "$status"
