#!/usr/bin/env bash
# Renders the program's icons in packaging/icons from their master, halvek.svg (the interface's
# favicon mark: a violet rounded square with a white H): the PNGs at 32, 128 and 256 pixels, and
# the .ico and .icns files holding the sizes each platform asks for. The images are committed;
# run this after changing the master (rsvg-convert from librsvg2-bin, ImageMagick's convert).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/packaging/icons"
svg="$out/halvek.svg"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for n in 16 24 32 48 64 128 256; do rsvg-convert --width "$n" --height "$n" "$svg" --output "$tmp/$n.png"; done
cp "$tmp/32.png" "$out/32x32.png"
cp "$tmp/128.png" "$out/128x128.png"
cp "$tmp/256.png" "$out/128x128@2x.png"

convert "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/128.png" "$tmp/256.png" \
  "$out/icon.ico"

# ICNS: "icns", the file's length, then one (type, length, PNG data) record per size; lengths
# are big-endian and count their own 8-byte header.
be32() { printf '%08x' "$1" | sed 's/../\\x&/g' | xargs -0 printf; }
entries=(icp5 "$tmp/32.png" ic12 "$tmp/64.png" ic07 "$tmp/128.png" ic13 "$tmp/256.png" ic08 "$tmp/256.png")
total=8
for ((i = 1; i < ${#entries[@]}; i += 2)); do total=$((total + 8 + $(stat -c %s "${entries[i]}"))); done
{
  printf 'icns'
  be32 "$total"
  for ((i = 0; i < ${#entries[@]}; i += 2)); do
    printf '%s' "${entries[i]}"
    be32 $((8 + $(stat -c %s "${entries[i + 1]}")))
    cat "${entries[i + 1]}"
  done
} > "$out/icon.icns"
echo "icons written to ${out#$here/}"
