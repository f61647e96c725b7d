#!/usr/bin/env bash
# Makes what the package tests look at, under WORK: a throw-away updater key (its secret half
# never leaves WORK/key), a release build carrying its public half (WORK/release), the package
# and the same package labelled with the next version for the update path (WORK/out, their
# paths in WORK/package and WORK/next-package), the package extracted (WORK/root), and the
# release tree's windowless driver (WORK/release/halvek-invoke, the same core and settings).
#
# usage: tests/package/build.sh WORK
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$1"
mkdir -p "$work/key"
# Made once per build tree: a new key would change the build's settings and rebuild everything.
if [[ ! -f "$work/key/test.key" || ! -f "$work/key/test.pub" ]]; then
  minisign -G -W -f -p "$work/key/test.pub" -s "$work/key/test.key" >/dev/null
fi
chmod 0600 "$work/key/test.key"
pubkey="$("$here/scripts/updater-key.sh" "$work/key/test.pub")"
printf '%s\n' "$pubkey" > "$work/pubkey"

version="$(sed -n 's/^project(halvek VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
next="${version%.*}.$((${version##*.} + 1))"
printf '%s\n' "$version" > "$work/version"
printf '%s\n' "$next" > "$work/next-version"

# The test build's fee receiver (see test.sh), so the release tree's transfers run on the local VM.
export HALVEK_FEE_RECEIVER=3duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sqv
export HALVEK_UPDATER_ENDPOINT='https://127.0.0.1/downloads/{{target}}/{{arch}}/latest.json'
export HALVEK_UPDATER_PUBKEY="$pubkey"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
rm -rf "$work/out"
# The next version first, so the tree is left built as the current one.
"$here/scripts/package.sh" --no-setup --build-dir "$work/release" --output "$work/out" --version "$next" \
  > "$work/next-package"
"$here/scripts/package.sh" --no-setup --build-dir "$work/release" --output "$work/out" > "$work/package"
cmake --build "$work/release" --target halvek-invoke >&2

# The package as dpkg would lay it out, for the tests that run the program.
rm -rf "$work/root"
dpkg-deb -x "$(<"$work/package")" "$work/root"
