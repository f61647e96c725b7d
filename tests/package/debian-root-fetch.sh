#!/usr/bin/env bash
# Fetches, once per machine, what tests/package/debian-root.sh installs the package into: a
# minimal Debian 12 root (mmdebstrap, variant apt, from this machine's apt sources) as CACHE/root.tar,
# and the packages the program's Depends pull into it as a local repository in CACHE/debs; and,
# in CACHE/extra, what the tests add on top: the fonts the package recommends, the emoji font of
# the known-good rendering the drawn glyphs are compared with, and sudo and minisign for ./run.sh
# as a desktop user. The tests then need no network. scripts/setup.sh runs this; it fetches again
# only when a list below or the apt sources changed.
#
# usage: tests/package/debian-root-fetch.sh [CACHE]   (default: $HALVEK_DEBIAN_ROOT_CACHE, else
#        /var/cache/halvek/debian12-root)
set -euo pipefail
cache="${1:-${HALVEK_DEBIAN_ROOT_CACHE:-/var/cache/halvek/debian12-root}}"
sources=/etc/apt/sources.list.d/debian.sources
[[ -f "$sources" ]] || sources=/etc/apt/sources.list

# The runtime packages of the libraries the program links (scripts/setup.sh installs their -dev
# packages), what its update installs with, and the web view's sandbox.
runtime=(libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libgtk-3-0 libgdk-pixbuf-2.0-0 libglib2.0-0
  libsoup-3.0-0 libcurl4 libssl3 libsodium23 libsecp256k1-1 libnettle8 libzstd1 libbrotli1 apt pkexec
  bubblewrap xdg-dbus-proxy)

# Each of these needs nothing the root or a Debian 12 build machine lacks.
extra=(fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji sudo minisign)

fetch_extra() {
  local stamp
  stamp="$(printf '%s\n' "${extra[@]}" && cat "$sources")"
  [[ -f "$cache/extra/stamp" && "$(<"$cache/extra/stamp")" == "$stamp" && -f "$cache/extra/Packages" ]] && return 0
  echo "debian-root: fetching ${extra[*]} into $cache/extra" >&2
  rm -rf "$cache/extra.next" && mkdir -p "$cache/extra.next"
  # From this machine's apt lists, read again once should they lack a package.
  (cd "$cache/extra.next" && apt-get download -qq "${extra[@]}") ||
    { apt-get update -qq && (cd "$cache/extra.next" && apt-get download -qq "${extra[@]}"); }
  (cd "$cache/extra.next" && dpkg-scanpackages --multiversion . 2>/dev/null > Packages)
  printf '%s\n' "$stamp" > "$cache/extra.next/stamp"
  rm -rf "$cache/extra"
  mv "$cache/extra.next" "$cache/extra"
}

stamp="$(printf '%s\n' "${runtime[@]}" && cat "$sources")"
if [[ -f "$cache/stamp" && "$(<"$cache/stamp")" == "$stamp" && -f "$cache/root.tar" && -f "$cache/debs/Packages" ]]; then
  fetch_extra
  exit 0
fi
echo "debian-root: fetching a Debian 12 root and the program's dependencies into $cache" >&2
mkdir -p "$cache"
rm -rf "$cache/next" && mkdir "$cache/next"
mmdebstrap --variant=apt --mode=root --quiet \
  --customize-hook="chroot \"\$1\" apt-get install --download-only --yes --no-install-recommends ${runtime[*]}" \
  --customize-hook="mkdir -p '$cache/next/debs' && cp \"\$1\"/var/cache/apt/archives/*.deb '$cache/next/debs/'" \
  bookworm "$cache/next/root.tar" "$sources"
(cd "$cache/next/debs" && dpkg-scanpackages --multiversion . 2>/dev/null > Packages)
rm -rf "$cache/root.tar" "$cache/debs"
mv "$cache/next/root.tar" "$cache/next/debs" "$cache/"
rmdir "$cache/next"
printf '%s\n' "$stamp" > "$cache/stamp"
fetch_extra
