#!/usr/bin/env bash
# The extracted package's program under Xvfb: its window appears with the desktop entry's
# class and the bundle's first icon, and shows the login page (the card with the violet logo
# in the middle of the window); its single-instance socket is in the runtime directory while it
# runs and gone once it has ended on SIGTERM.
#
# usage: tests/package/starts.sh WORK   (WORK as tests/package/build.sh made it)
set -euo pipefail
work="$1"
root="$work/root"
tmp="$(mktemp -d)"
shots="$work/shots"
mkdir -p "$shots" "$tmp/home"
mkdir -m 0700 "$tmp/run"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls CHECK until it succeeds; a generous overall limit only stops a run that can never pass.
wait_for() {
  local what="$1" limit="$2"
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || fail "$what"
    sleep 0.5
  done
}

# Xvfb picks a free display and names it on descriptor 5.
Xvfb -displayfd 5 -screen 0 2560x1440x24 -nolisten tcp 5>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
display_named() { grep -q '[0-9]' "$tmp/display"; }
wait_for "Xvfb did not start" 60 display_named
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")"

env -i PATH="$PATH" HOME="$tmp/home" DISPLAY="$DISPLAY" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
  XDG_DATA_HOME="$tmp/home/data" XDG_CONFIG_HOME="$tmp/home/config" XDG_CACHE_HOME="$tmp/home/cache" \
  XDG_RUNTIME_DIR="$tmp/run" LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GSETTINGS_BACKEND=memory \
  MESA_SHADER_CACHE_DISABLE=true \
  "$root/usr/bin/halvek" >"$tmp/program.log" 2>&1 &
pids+=($!)
program=$!

window=""
find_window() {
  kill -0 "$program" 2>/dev/null || { cat "$tmp/program.log" >&2; fail "the program ended"; }
  window="$(xdotool search --onlyvisible --classname '^halvek$' 2>/dev/null | head -n 1)"
  [[ -n "$window" ]]
}
wait_for "no window of class halvek appeared" 120 find_window

# The class the desktop entry promises, and the title.
class="$(xprop -id "$window" WM_CLASS)"
wm_class="$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/com.halvek.desktop")"
[[ "$class" == "WM_CLASS(STRING) = \"$wm_class\", "* ]] || fail "window class $class, desktop entry says $wm_class"
[[ "$(xprop -id "$window" WM_NAME)" == 'WM_NAME(STRING) = "Halvek"' ]] || fail "window title: $(xprop -id "$window" WM_NAME)"

# The window's icon is the installed 32 x 32 icon, pixel for pixel (ARGB cardinals).
icon="$(xprop -id "$window" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //; s/, /\n/g')"
expected="$(printf '32\n32\n'; convert "$root/usr/share/icons/hicolor/32x32/apps/halvek.png" -depth 8 rgba:- |
  od -An -v -tu1 -w4 | awk '{printf "%.0f\n", $4 * 16777216 + $1 * 65536 + $2 * 256 + $3}')"
[[ "$icon" == "$expected" ]] || fail "the window icon is not the 32x32 bundle icon"

# The login page: its card, white, in the middle of the window, with the card's violet logo
# (#8b5cf6 to #5b21b6) above the form (the card is 450 pixels wide at most). The background moves, so the window is shot until the
# page is there.
shot="$shots/login.png"
login_shown() {
  kill -0 "$program" 2>/dev/null || { cat "$tmp/program.log" >&2; fail "the program ended"; }
  import -window "$window" "$shot" 2>/dev/null || return 1
  local violet white
  violet="$(convert "$shot" -gravity center -crop 450x600+0+0 +repage \
    -fuzz 12% -fill black +opaque '#7c3aed' -fill white -opaque '#7c3aed' -format '%[fx:round(mean*w*h)]' info:)"
  white="$(convert "$shot" -gravity center -crop 300x60+0+0 +repage -format '%[fx:mean]' info:)"
  echo "violet pixels: $violet, brightness of the middle: $white"
  ((violet > 400)) && awk -v w="$white" 'BEGIN { exit !(w > 0.85) }'
}
wait_for "the login page did not show (last shot: $shot)" 180 login_shown
echo "the packaged program shows the login page"

socket_there() { compgen -G "$tmp/run/halvek-*.sock" >/dev/null; }
socket_there || fail "no single-instance socket in the runtime directory"
[[ ! -e "$tmp/home/data/com.halvek/instance.sock" ]] || fail "the single-instance socket is in the store directory"
# The end of the session: the program closes its window and ends as through the close button.
kill -TERM "$program"
program_ended() { [[ ! -e "/proc/$program" ]] || grep -q '^State:[[:space:]]*Z' "/proc/$program/status"; }
wait_for "the program did not end on SIGTERM" 60 program_ended
socket_there && { cat "$tmp/program.log" >&2; fail "the single-instance socket was left in the runtime directory"; }
echo "the single-instance socket lived in the runtime directory and went at exit"
