#!/usr/bin/env bash
# Runs every fuzz target long: RUNS inputs each (default 10 million), JOBS targets at a time
# (default 2), in build/ unless BUILD names another build directory; MAX_TIME, when set, ends each
# target after that many seconds. A failing input is left as
# crash-<pid> in build/fuzz-work/<target>, beside the target's log. TARGETS names the targets
# (default: all). Prints each target's figures; fails when any target failed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
runs="${RUNS:-10000000}"
jobs="${JOBS:-2}"
max_time="${MAX_TIME:-0}"
targets="${TARGETS:-json args mint_import rpc_answer update encoding mnemonic swap}"

cmake --build "$build" -j "$jobs" --target $(for t in $targets; do printf 'halvek_fuzz_%s ' "$t"; done)

status=0
run_one() {
  local t="$1" work="$build/fuzz-work/$1"
  mkdir -p "$work"
  local seed
  seed="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
  if (cd "$work" && "$build/halvek_fuzz_$t" -runs="$runs" -max_total_time="$max_time" -seed="$seed" "$here/tests/fuzz/corpus/$t") \
      >"$work/log" 2>&1; then
    echo "$t: $(tail -n 1 "$work/log") (seed $seed)"
  else
    echo "$t: FAILED (seed $seed), see $work/log"
    return 1
  fi
}
for t in $targets; do
  run_one "$t" &
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || status=1; done
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || status=1; done
exit "$status"
