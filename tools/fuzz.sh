#!/usr/bin/env bash
# Runs every fuzz target long under libFuzzer (halvek_libfuzzer_<target>): MAX_TIME seconds each
# (default 3600), or RUNS inputs when set; JOBS targets at a time (default 2), in build/ unless
# BUILD names another build directory; TARGETS names the targets (default: all). Inputs are up to
# MAX_LEN bytes (default 1 MB); one input may take TIMEOUT seconds (default 10) and the process
# RSS_MB megabytes (default 2048), a single allocation MALLOC_MB (default 512). Each target grows
# its corpus in build/fuzz-work/<target>/corpus from the seeds; a finding is left there as
# crash-*, leak-*, timeout-* or oom-* beside the target's log. Prints each target's inputs,
# coverage and findings; fails when any target found something. Input lengths grow gradually
# (libFuzzer's -len_control, LEN_CONTROL, default 100); LEN_CONTROL=0 uses MAX_LEN from the start.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
runs="${RUNS:--1}"
jobs="${JOBS:-2}"
max_time="${MAX_TIME:-3600}"
max_len="${MAX_LEN:-1048576}"
timeout="${TIMEOUT:-10}"
rss_mb="${RSS_MB:-2048}"
malloc_mb="${MALLOC_MB:-512}"
len_control="${LEN_CONTROL:-100}"
targets="${TARGETS:-json args mint_import rpc_answer update encoding mnemonic swap}"
[[ "$runs" != -1 && -z "${MAX_TIME:-}" ]] && max_time=0

cmake --build "$build" -j "$jobs" --target $(for t in $targets; do printf 'halvek_libfuzzer_%s ' "$t"; done)

run_one() {
  local t="$1" work="$build/fuzz-work/$1"
  mkdir -p "$work/corpus"
  touch "$work/started"
  (cd "$work" && ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/halvek_libfuzzer_$t" -runs="$runs" -max_total_time="$max_time" -max_len="$max_len" \
    -timeout="$timeout" -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" -print_final_stats=1 -len_control="$len_control" \
    -artifact_prefix="$work/" corpus "$here/tests/fuzz/corpus/$t") >"$work/log" 2>&1 || true
  local inputs cov ft corp findings
  inputs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)"
  [[ -z "$inputs" ]] && inputs="$(grep -o '^#[0-9]*' "$work/log" | tail -n 1 | tr -d '#')"
  cov="$(grep -o 'cov: [0-9]*' "$work/log" | tail -n 1 | cut -d' ' -f2)"
  ft="$(grep -o 'ft: [0-9]*' "$work/log" | tail -n 1 | cut -d' ' -f2)"
  corp="$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$work/log" | tail -n 1 | cut -d' ' -f2)"
  findings="$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
    -newer "$work/started" 2>/dev/null | wc -l)"
  if grep -q '^==[0-9]*==ERROR\|^SUMMARY: \|ERROR: libFuzzer\|runtime error:' "$work/log" || ((findings > 0)); then
    echo "$t: ${inputs:-0} inputs, coverage ${cov:-?} edges / ${ft:-?} features, corpus ${corp:-?}; FOUND $findings, see $work/log"
    return 1
  fi
  echo "$t: ${inputs:-0} inputs, coverage ${cov:-?} edges / ${ft:-?} features, corpus ${corp:-?}; nothing found"
}

status=0
for t in $targets; do
  run_one "$t" &
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || status=1; done
done
while (($(jobs -rp | wc -l) > 0)); do wait -n || status=1; done
exit "$status"
