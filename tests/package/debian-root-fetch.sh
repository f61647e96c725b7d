#!/usr/bin/env bash
# Fetches, once per machine, what tests/package/debian-root.sh installs the package into: a
# minimal Debian 12 root (mmdebstrap, variant apt, from this machine's apt sources) as CACHE/root.tar,
# and the packages the program's Depends pull into it as a local repository in CACHE/debs. The
# test itself then needs no network. scripts/setup.sh runs this; it fetches again only when the
# list below or the apt sources changed.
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

stamp="$(printf '%s\n' "${runtime[@]}" && cat "$sources")"
if [[ -f "$cache/stamp" && "$(<"$cache/stamp")" == "$stamp" && -f "$cache/root.tar" && -f "$cache/debs/Packages" ]]; then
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
