#!/usr/bin/env bash
# The engine finds each kind of fault: it fails and leaves the failing input as crash-<pid>; with
# no fault it passes. Usage: selftest.sh ENGINE_BINARY
set -uo pipefail
engine="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
printf 'Y1' >"$work/corpus/seed"
status=0
for fault in none overflow leak hang undefined abort; do
  dir="$work/$fault"
  mkdir "$dir"
  (cd "$dir" && FAULT="$fault" "$engine" -runs=200000 -timeout=2 -seed=7 "$work/corpus") >"$dir/log" 2>&1
  rc=$?
  crashes=("$dir"/crash-*)
  if [[ "$fault" == none ]]; then
    if ((rc != 0)) || [[ -e "${crashes[0]}" ]]; then
      echo "no fault: exit $rc"; cat "$dir/log"; status=1
    fi
  elif ((rc == 0)) || [[ ! -e "${crashes[0]}" ]] || [[ "$(head -c 1 "${crashes[0]}")" != Z ]]; then
    echo "$fault: exit $rc, input ${crashes[0]}"; cat "$dir/log"; status=1
  else
    echo "$fault: found (exit $rc)"
  fi
done

# A process that gets no CPU for a while (a busy machine) has not hung: stopped for three times
# the limit in the middle of an input (each takes 20 ms), it goes on and ends cleanly.
dir="$work/starved"
mkdir "$dir"
(cd "$dir" && FAULT=slow exec "$engine" -runs=1000000000 -max_total_time=6 -timeout=1 -seed=7 "$work/corpus") >"$dir/log" 2>&1 &
pid=$!
sleep 1
kill -STOP "$pid"
sleep 3
kill -CONT "$pid"
wait "$pid"
rc=$?
crashes=("$dir"/crash-*)
if ((rc != 0)) || [[ -e "${crashes[0]}" ]]; then
  echo "starved: exit $rc"; cat "$dir/log"; status=1
else
  echo "starved: no hang reported"
fi
exit "$status"
