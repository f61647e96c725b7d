#!/usr/bin/env bash
# Builds the window program with AddressSanitizer (and UBSan) into build-asan/ and runs the real
# window tests against it: the shell's stress test first, then the others, then the interface's
# window runs with large answers. Fails when a test fails or the sanitizer reported anything.
# JOBS sets the build's parallelism (default 3); TESTS names the shell's window tests to run
# (default: stress calls window instance network), UI_TESTS the interface's (tests/window,
# default: large-answers endurance; the window embeds ui/dist as it is).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-asan"
jobs="${JOBS:-3}"
tests="${TESTS:-stress calls window instance network}"
ui_tests="${UI_TESTS:-large-answers endurance}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEK_AUTOMATION=ON -DHALVEK_SANITIZER=address >/dev/null
cmake --build "$build" -j "$jobs" --target halvek halvek-shell-test-page halvek-invoke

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
for name in $ui_tests; do
  echo "asan-window: ui $name"
  log="$build/asan-ui-$name.log"
  if ! (cd "$here/tests/window" && HALVEK_BINARY="$build/halvek" HALVEK_UI_SHOTS="$build/ui-shots" \
    node --test "$name.test.mjs") >"$log" 2>&1; then
    status=1
    echo "asan-window: ui $name failed, see $log"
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
