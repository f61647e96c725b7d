#!/usr/bin/env bash
# The committed icons are renderings of their master, packaging/icons/halvek.svg: every PNG, and
# every image in the .ico and the .icns, matches the master rendered at that image's size (within
# the rounding two renderer versions may differ by), and each file holds the sizes it should.
#
# usage: tests/package/icons.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
icons="$here/packaging/icons"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The root mean square difference over all channels, alpha included, as a fraction of full scale.
tolerance=0.01

# matches NAME IMAGE SIZE: IMAGE is SIZE x SIZE and looks like the master rendered at SIZE.
matches() {
  local name="$1" image="$2" n="$3" size diff
  size="$(identify -format '%wx%h' "$image")"
  [[ "$size" == "${n}x$n" ]] || { fail "$name is $size, not ${n}x$n"; return; }
  [[ -f "$tmp/master-$n.png" ]] || rsvg-convert --width "$n" --height "$n" "$icons/halvek.svg" --output "$tmp/master-$n.png"
  # compare answers 1 when the images differ at all, 2 when it cannot compare them.
  diff="$({ compare -metric RMSE "PNG32:$image" "$tmp/master-$n.png" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p')"
  [[ -n "$diff" ]] || { fail "$name cannot be compared with the master"; return; }
  echo "$name ${n}x$n: difference $diff"
  awk -v d="$diff" -v t="$tolerance" 'BEGIN { exit !(d <= t) }' || fail "$name differs from the master by $diff"
}

# The master is a square SVG whose drawing fills its view box.
grep -q 'viewBox="0 0 64 64"' "$icons/halvek.svg" || fail "halvek.svg has no 64-unit square view box"

for p in 32x32.png:32 128x128.png:128 128x128@2x.png:256; do
  matches "${p%%:*}" "$icons/${p%%:*}" "${p##*:}"
done

# The .ico: one image per size, smallest first.
frames="$(identify -format '%w ' "$icons/icon.ico")"
[[ "$frames" == "16 24 32 48 64 128 256 " ]] || fail "icon.ico holds the sizes $frames"
i=0
for n in $frames; do
  convert "$icons/icon.ico[$i]" "PNG32:$tmp/ico-$i.png"
  matches "icon.ico[$i]" "$tmp/ico-$i.png" "$n"
  i=$((i + 1))
done

# The .icns: its records (type, big-endian length counting the 8-byte header, PNG data) fill the
# file its header's length names.
icns="$icons/icon.icns"
bytes() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
be32() { od -An -tu1 -j "$2" -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}'; }
[[ "$(bytes "$icns" 0 4)" == icns ]] || fail "icon.icns does not start with its magic"
length="$(stat -c %s "$icns")"
[[ "$(be32 "$icns" 4)" == "$length" ]] || fail "icon.icns names a length other than its own"
declare -A pixels=([icp5]=32 [ic12]=64 [ic07]=128 [ic13]=256 [ic08]=256)
types="" at=8
while ((at < length)); do
  type="$(bytes "$icns" "$at" 4)"
  size="$(be32 "$icns" $((at + 4)))"
  ((size > 8 && at + size <= length)) || { fail "icon.icns record $type has the length $size"; break; }
  types+="$type "
  bytes "$icns" $((at + 8)) $((size - 8)) > "$tmp/icns-$type.png"
  if [[ -n "${pixels[$type]-}" ]]; then
    matches "icon.icns $type" "$tmp/icns-$type.png" "${pixels[$type]}"
  else
    fail "icon.icns holds a record of the unknown type $type"
  fi
  at=$((at + size))
done
[[ "$types" == "icp5 ic12 ic07 ic13 ic08 " ]] || fail "icon.icns holds the records $types"

((failures == 0)) || exit 1
echo "icons: every image matches halvek.svg"
