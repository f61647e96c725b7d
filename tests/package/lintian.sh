#!/usr/bin/env bash
# lintian over the package: no error, no warning, and none of its hardening notes; the rest of
# its notes are printed for the record.
#
# usage: tests/package/lintian.sh WORK   (WORK as tests/package/build.sh made it)
set -euo pipefail
deb="$(<"$1/package")"
set +e
out="$(lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>&1)"
rc=$?
set -e
printf '%s\n' "$out"
if ((rc != 0)) || grep -Eq '^(E|W): ' <<<"$out"; then
  echo "FAIL: lintian reports errors or warnings" >&2
  exit 1
fi
if grep -Eq '^[A-Z]: [^ ]+: hardening-' <<<"$out"; then
  echo "FAIL: lintian finds the program unhardened" >&2
  exit 1
fi
echo "lintian: no error, no warning ($(grep -c '^I: ' <<<"$out" || true) notes)"
