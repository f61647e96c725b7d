#!/usr/bin/env bash
# ./run.sh as a desktop user: a non-root user with the real sudo runs it; the one package missing
# (minisign) is installed through sudo, run.sh's build-release is built as the user, and the
# window appears, its process the user's.
#
# It runs in mount and network namespaces of its own in which /etc, /usr, /var and the repository
# are overlays over the machine's: sudo, the user, the missing package and whatever run.sh writes
# in the tree live only there, but for build-release, which is WORK/build-release, kept from one
# run to the next so that only the first builds everything. apt reads only the local repository
# tests/package/debian-root-fetch.sh fetched (CACHE/extra).
#
# usage: tests/package/run-as-user.sh WORK
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${HALVEK_DEBIAN_ROOT_CACHE:-/var/cache/halvek/debian12-root}"
user=halvek-desktop
# Fixed, so the kept build-release stays the user's from run to run.
uid=64049

if [[ "${1-}" != --inside ]]; then
  mkdir -p "$1/build-release"
  work="$(cd "$1" && pwd)"
  ((EUID == 0)) || { echo "SKIP: a user and sudo of its own need root"; exit 77; }
  if ! compgen -G "$cache/extra/sudo_*.deb" >/dev/null || ! compgen -G "$cache/extra/minisign_*.deb" >/dev/null; then
    echo "SKIP: no sudo and minisign packages in $cache/extra (tests/package/debian-root-fetch.sh, run by scripts/setup.sh)"
    exit 77
  fi
  chown "$uid:$uid" "$work/build-release"
  tmp="$(mktemp -d)"
  chmod 0755 "$tmp"
  trap 'rm -rf "$tmp"' EXIT
  status=0
  unshare --mount --net --fork "${BASH_SOURCE[0]}" --inside "$work" "$tmp" || status=$?
  exit "$status"
fi

work="$2" tmp="$3"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Polls CHECK until it succeeds; the limit only stops a run that can never pass.
wait_for() {
  local what="$1" limit="$2"
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || fail "$what"
    sleep 0.5
  done
}
installed() { [[ "$(dpkg-query -W -f '${db:Status-Abbrev}' "$1" 2>/dev/null || true)" == "ii " ]]; }

mount --make-rprivate /
ip link set lo up
layers="$tmp/layers"
mkdir "$layers"
mount -t tmpfs -o mode=0755 tmpfs "$layers"
# Only metadata is copied up for a change of owner, so handing folders of the tree to the user is cheap.
overlay() {
  local name="${1//\//_}"
  mkdir -p "$layers/$name/upper" "$layers/$name/work"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$layers/$name/upper,workdir=$layers/$name/work,metacopy=on" "$1"
}
# The kept build-release, held before the repository it may lie in is covered.
mkdir "$tmp/build-release"
mount --bind "$work/build-release" "$tmp/build-release"
for dir in /etc /usr /var "$here"; do overlay "$dir"; done
rm -rf "$here/build-release"
mkdir "$here/build-release"
mount --bind "$tmp/build-release" "$here/build-release"

# The real sudo, and a user it lets install packages.
printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
chmod 0755 /usr/sbin/policy-rc.d
if ! installed sudo; then
  dpkg -i "$cache"/extra/sudo_*.deb > "$tmp/sudo.log" 2>&1 || fail "sudo did not install: $(<"$tmp/sudo.log")"
fi
getent passwd "$uid" >/dev/null && fail "uid $uid is taken on this machine"
useradd --uid "$uid" --home-dir "$tmp/home" --create-home --shell /bin/bash --user-group "$user"
printf '%s ALL=(ALL:ALL) NOPASSWD: ALL\n' "$user" > /etc/sudoers.d/halvek-desktop
chmod 0440 /etc/sudoers.d/halvek-desktop

# minisign missing, and to be had only from the local repository.
if installed minisign; then dpkg --purge minisign > /dev/null; fi
installed minisign && fail "minisign is still installed"
rm -f /etc/apt/sources.list.d/*
printf 'deb [trusted=yes] file:%s ./\n' "$cache/extra" > /etc/apt/sources.list
rm -rf /var/lib/apt/lists/*

# What run.sh writes in the tree is the user's: the interface's build (its output, the type
# checker's state, the bundler's caches) and the folders it checks.
chown "$user:" "$here" "$here/third_party/sqlite3mc/node_modules"
find "$here/ui" -path "$here/ui/node_modules/*" -prune -o -print0 | xargs -0 chown "$user:"
for cache in .vite .vite-temp; do
  [[ ! -e "$here/ui/node_modules/$cache" ]] || chown -R "$user:" "$here/ui/node_modules/$cache"
done

Xvfb -displayfd 5 -screen 0 2560x1440x24 -nolisten tcp -noreset 5>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
program=""
cleanup() {
  [[ -z "$program" ]] || kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
display_named() { grep -q '[0-9]' "$tmp/display"; }
wait_for "Xvfb did not start" 60 display_named
display=":$(tr -d '[:space:]' <"$tmp/display")"

mkdir -m 0700 "$tmp/run"
chown "$user:" "$tmp/run"
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i PATH="$PATH" HOME="$tmp/home" USER="$user" LOGNAME="$user" DISPLAY="$display" LANG=C.UTF-8 \
  XDG_RUNTIME_DIR="$tmp/run" LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 \
  GSETTINGS_BACKEND=memory MESA_SHADER_CACHE_DISABLE=true "$here/run.sh" > "$tmp/run.log" 2>&1 &
program=$!

window=""
find_window() {
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended: $(cat "$tmp/xvfb.log")"
  kill -0 "$program" 2>/dev/null || fail "run.sh ended: $(cat "$tmp/run.log")"
  window="$(DISPLAY="$display" timeout 30 xdotool search --onlyvisible --classname '^halvek$' 2>/dev/null | head -n 1)"
  [[ -n "$window" ]]
}
wait_for "no window of class halvek appeared (run.sh: $tmp/run.log)" 1500 find_window

# run.sh became the program (exec), as the user.
owner="$(awk '/^Uid:/ { print $2 }' "/proc/$program/status")"
[[ "$owner" == "$uid" ]] || fail "the window's program runs as uid $owner, not the user's $uid"
[[ "$(readlink "/proc/$program/exe")" == "$here/build-release/halvek" ]] ||
  fail "the window is not build-release's program: $(readlink "/proc/$program/exe")"
installed minisign || fail "minisign was not installed: $(cat "$tmp/run.log")"
grep -q '^setup: installing minisign$' "$tmp/run.log" || fail "setup did not say what it installs: $(cat "$tmp/run.log")"
grep -qF "Build files have been written to: $here/build-release" "$tmp/run.log" ||
  fail "run.sh did not configure build-release: $(cat "$tmp/run.log")"

kill -TERM "$program"
program_ended() { [[ ! -e "/proc/$program" ]] || grep -q '^State:[[:space:]]*Z' "/proc/$program/status"; }
wait_for "the program did not end on SIGTERM" 60 program_ended
wait "$program" 2>/dev/null || true
program=""
echo "run.sh as $user: minisign installed through sudo, build-release built, the window shown and closed"
