#!/usr/bin/env bash
# Every glyph of the login page, the title bar and its language menu shows on a fresh Debian 12
# with the package installed: the installed program is started in the root under Xvfb with the
# fonts the package brings (its Depends and Recommends) and shot, then the emoji font is added
# and the same pages are shot again. Any glyph drawn from a font the package does not bring,
# an empty box included, differs between the two.
#
# Run by tests/package/debian-root.sh inside the root's namespaces, after the package was
# installed there.
# usage: tests/package/root-glyphs.sh ROOT PACKAGE DRIVER SHOTS   (DRIVER: the release driver's
#        path inside the root; SHOTS: where the shots are kept, outside the root)
set -euo pipefail
root="$1" package="$2" driver="$3" shots="$4"
mkdir -p "$shots"
failures=0
fail() {
  echo "FAIL: glyphs: $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL: glyphs: $*" >&2
  exit 1
}

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
installed() { [[ "$(in_root dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null || true)" == "ii " ]]; }

# Polls CHECK until it succeeds; the limit only stops a run that can never pass.
wait_for() {
  local what="$1" limit="$2"
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || die "$what"
    sleep 0.5
  done
}

# What a desktop user's apt brings with the package: its recommended fonts.
recommends="$(dpkg-deb -f "$package" Recommends | tr -d ' ' | tr ',' ' ')"
[[ -n "$recommends" ]] || die "the package recommends no fonts"
# shellcheck disable=SC2086
in_root apt-get install -q --yes --no-install-recommends $recommends >/dev/null ||
  die "cannot install the recommended $recommends (tests/package/debian-root-fetch.sh fetches them)"
emoji=fonts-noto-color-emoji
if installed "$emoji"; then
  dpkg-deb -f "$package" Depends | grep -qw "$emoji" || die "$emoji is in the root though the package does not depend on it"
fi

# Xvfb picks a free display and names it on descriptor 5; the root shares this network namespace,
# so the program reaches the display's abstract socket. It never resets: a reset once the first
# program has gone could leave the next one's clients waiting. Each X client has a time limit.
xtmp="$(mktemp -d)"
Xvfb -displayfd 5 -screen 0 2560x1440x24 -nolisten tcp -noreset 5>"$xtmp/display" 2>"$xtmp/xvfb.log" &
xvfb=$!
program=""
cleanup() {
  [[ -z "$program" ]] || kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$xtmp"
}
trap cleanup EXIT
display_named() { grep -q '[0-9]' "$xtmp/display"; }
wait_for "Xvfb did not start" 60 display_named
export DISPLAY=":$(tr -d '[:space:]' <"$xtmp/display")"

# A database with its key, and the store that names it, made by the release driver in the root.
key=5f0d1c3b2a4e6f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708
base=/tmp/glyphs
mkdir -p "$root$base/template/data/com.halvek" "$root$base/template/config/gtk-3.0"
printf '{"db_path":"%s/vault.db"}\n' "$base" > "$root$base/template/data/com.halvek/store.json"
# No caret blink and no animations: a page at rest is the same in every shot.
printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' > "$root$base/template/config/gtk-3.0/settings.ini"
printf '{"cmd":"db_init_with_encryption_key_cmd","args":{"encryptionKey":"%s","cluster":"devnet"}}\n' "$key" |
  in_root "$driver" --store "$base/template/data/com.halvek" > "$xtmp/init" 2>&1 || true
grep -q '^{"ok":null}$' "$xtmp/init" || die "the database could not be made: $(<"$xtmp/init")"

window=""
find_window() {
  kill -0 "$program" 2>/dev/null || die "the program ended: $(cat "$root$home/log")"
  window="$(timeout 30 xdotool search --onlyvisible --classname '^halvek$' 2>/dev/null | head -n 1)"
  [[ -n "$window" ]]
}
shoot() { timeout 60 import -window "$window" "$1" 2>/dev/null; }
# The number of pixels that differ between two images of one size.
differing() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true; }
# Shoots into FILE (cropped by GEOMETRY, or whole) until two shots in a row are the same.
shoot_at_rest() {
  local file="$1" geometry="${2-}" next="$xtmp/next.png"
  local -a crop=()
  [[ -z "$geometry" ]] || crop=(-crop "$geometry" +repage)
  rm -f "$file"
  settled() {
    shoot "$next" || return 1
    convert "$next" "${crop[@]}" "$next"
    if [[ -f "$file" && "$(differing "$file" "$next")" == 0 ]]; then return 0; fi
    mv "$next" "$file"
    return 1
  }
  wait_for "the window did not come to rest for $file" 120 settled
}
# The login card with its violet logo, as tests/package/starts.sh sees it.
violet() {
  convert "$1" -gravity center -crop 450x600+0+0 +repage -fuzz 12% -fill black +opaque '#7c3aed' \
    -fill white -opaque '#7c3aed' -format '%[fx:round(mean*w*h)]' info:
}
login_shown() {
  kill -0 "$program" 2>/dev/null || die "the program ended: $(cat "$root$home/log")"
  shoot "$xtmp/login.png" && (($(violet "$xtmp/login.png") > 400))
}
login_gone() {
  kill -0 "$program" 2>/dev/null || die "the program ended: $(cat "$root$home/log")"
  shoot "$xtmp/shell.png" && (($(violet "$xtmp/shell.png") < 50))
}

# shots LABEL: the login page, the title bar after signing in, and the title bar's language menu.
shots() {
  local label="$1"
  home="$base/$label"
  rm -rf "$root$home" && cp -a "$root$base/template" "$root$home"
  mkdir -m 0700 "$root$home/run"
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
    LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GSETTINGS_BACKEND=memory \
    MESA_SHADER_CACHE_DISABLE=true /usr/bin/halvek > "$root$home/log" 2>&1 &
  program=$!
  wait_for "no window of class halvek appeared" 120 find_window
  wait_for "the login page did not show" 180 login_shown
  shoot_at_rest "$shots/$label-login.png"

  # The key field has the focus: the key and Enter sign in.
  timeout 30 xdotool windowfocus --sync "$window"
  timeout 60 xdotool type --delay 30 "$key"
  timeout 30 xdotool key Return
  wait_for "the login page stayed after signing in" 120 login_gone
  local width
  width="$(identify -format '%w' "$xtmp/shell.png")"
  shoot_at_rest "$shots/$label-titlebar.png" "${width}x60+0+0"

  # The language button's flag is the only navy in the title bar: a click on it opens the menu,
  # which hangs below it, its right edge under the button's. Without a drawn flag there is no menu
  # to shoot, and the comparison below names it.
  local flag
  flag="$(convert "$shots/$label-titlebar.png" -fuzz 6% -fill black +opaque '#012169' -fill white -opaque '#012169' \
    -format '%@' info: 2>/dev/null)"
  if [[ "$flag" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 10 && BASH_REMATCH[1] <= 40 &&
    BASH_REMATCH[2] >= 6 && BASH_REMATCH[2] <= 30)); then
    local fw="${BASH_REMATCH[1]}" fh="${BASH_REMATCH[2]}" fx="${BASH_REMATCH[3]}" fy="${BASH_REMATCH[4]}"
    timeout 30 xdotool mousemove --window "$window" $((fx + fw / 2)) $((fy + fh / 2)) click 1
    local left=$((fx + fw + 120 - 420))
    ((left >= 0)) || left=0
    shoot_at_rest "$shots/$label-menu.png" "420x520+$left+0"
  fi

  kill -TERM "$program"
  program_ended() { [[ ! -e "/proc/$program" ]] || grep -q '^State:[[:space:]]*Z' "/proc/$program/status"; }
  wait_for "the program did not end on SIGTERM" 60 program_ended
  wait "$program" 2>/dev/null || true
  program=""
}

# The fonts the package brings, then with the emoji font too.
installed "$emoji" || shots fresh
installed "$emoji" || in_root apt-get install -q --yes --no-install-recommends "$emoji" >/dev/null ||
  die "cannot install $emoji for the known-good shots (tests/package/debian-root-fetch.sh fetches it)"
shots known-good

if [[ -f "$shots/fresh-login.png" ]]; then
  [[ -f "$shots/known-good-menu.png" ]] || fail "no language flag in the title bar ($shots/known-good-titlebar.png)"
  for page in login titlebar menu; do
    if [[ ! -f "$shots/fresh-$page.png" ]]; then
      fail "no language flag in the title bar without $emoji ($shots/fresh-titlebar.png), so no $page to compare"
      continue
    fi
    n="$(differing "$shots/fresh-$page.png" "$shots/known-good-$page.png")"
    if [[ "$n" != 0 ]]; then
      compare -fuzz 3% "$shots/fresh-$page.png" "$shots/known-good-$page.png" "$shots/diff-$page.png" 2>/dev/null || true
      fail "the $page draws $n pixels otherwise without $emoji: a glyph the package's fonts lack ($shots/fresh-$page.png, $shots/known-good-$page.png, $shots/diff-$page.png)"
    fi
  done
fi
((failures == 0)) || exit 1
echo "glyphs: the login page, the title bar and the language menu draw the same without $emoji"
