#!/usr/bin/env bash
# lintian over the package: no error; its warnings and notes are printed for the record.
#
# usage: tests/package/lintian.sh WORK   (WORK as tests/package/build.sh made it)
set -euo pipefail
deb="$(<"$1/package")"
set +e
out="$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1)"
rc=$?
set -e
printf '%s\n' "$out"
if ((rc != 0)) || grep -q '^E: ' <<<"$out"; then
  echo "FAIL: lintian reports errors" >&2
  exit 1
fi
echo "lintian: no error ($(grep -c '^W: ' <<<"$out" || true) warnings)"
