#!/usr/bin/env bash
# Draws the program's icons into packaging/icons with ImageMagick: the mark of the interface's
# favicon (a violet rounded square with a white H) at 32, 128 and 256 pixels, and the .ico and
# .icns files built from them. The images are committed; run this only to change them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/packaging/icons"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# mark SIZE FILE: the favicon's 64-unit drawing scaled to SIZE pixels.
mark() {
  local n="$1" file="$2" stroke
  local -a v h
  if ((n == 32)); then
    # Whole pixels at the smallest size keep the strokes sharp.
    stroke=4
    v=(10 8 10 24 22 8 22 24)
    h=(10 16 22 16)
  else
    local s=$((n / 64))
    stroke=$((7 * n / 64))
    v=($((20 * s)) $((16 * s)) $((20 * s)) $((48 * s)) $((44 * s)) $((16 * s)) $((44 * s)) $((48 * s)))
    h=($((20 * s)) $((32 * s)) $((44 * s)) $((32 * s)))
  fi
  convert -size "${n}x${n}" -define gradient:direction=SouthEast 'gradient:#8b5cf6-#4c1d95' \
    \( -size "${n}x${n}" xc:none -fill white -draw "roundrectangle 0,0 $((n - 1)),$((n - 1)) $((n / 4)),$((n / 4))" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill none -stroke white -strokewidth "$stroke" \
    -draw "stroke-linecap round line ${v[0]},${v[1]} ${v[2]},${v[3]}" \
    -draw "stroke-linecap round line ${v[4]},${v[5]} ${v[6]},${v[7]}" \
    -draw "stroke-linecap round line ${h[0]},${h[1]} ${h[2]},${h[3]}" \
    -strip -define png:exclude-chunks=date,time "PNG32:$file"
}

mark 32 "$out/32x32.png"
mark 64 "$tmp/64.png"
mark 128 "$out/128x128.png"
mark 256 "$out/128x128@2x.png"
convert "$out/32x32.png" -resize 16x16 -strip "PNG32:$tmp/16.png"
convert "$out/32x32.png" -resize 24x24 -strip "PNG32:$tmp/24.png"
convert "$tmp/64.png" -resize 48x48 -strip "PNG32:$tmp/48.png"

convert "$tmp/16.png" "$tmp/24.png" "$out/32x32.png" "$tmp/48.png" "$tmp/64.png" "$out/128x128.png" \
  "$out/128x128@2x.png" "$out/icon.ico"

# ICNS: "icns", the file's length, then one (type, length, PNG data) record per size; lengths
# are big-endian and count their own 8-byte header.
be32() { printf '%08x' "$1" | sed 's/../\\x&/g' | xargs -0 printf; }
entries=(icp5 "$out/32x32.png" ic12 "$tmp/64.png" ic07 "$out/128x128.png" ic13 "$out/128x128@2x.png"
         ic08 "$out/128x128@2x.png")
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
