#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent: only missing
# packages are fetched, and npm trees are installed only when their lockfile changed.
#
# usage: scripts/setup.sh [--program]
#   --program   only what building the program and its package needs (./run.sh,
#               scripts/package.sh); without it also what the test suites need (./test.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

tests=1
case "${1-}" in
  "") ;;
  --program) tests=0 ;;
  *) echo "usage: setup.sh [--program]" >&2 && exit 2 ;;
esac

apt_packages=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  # The web view's sandbox: the engine runs the page through these two.
  bubblewrap xdg-dbus-proxy
  libssl-dev libcurl4-openssl-dev libsodium-dev libsecp256k1-dev nettle-dev uuid-dev
  nlohmann-json3-dev libasio-dev libzstd-dev zstd libbrotli-dev brotli
  # The look-alike test of mint symbols (the confusable skeleton) and the hidden-character check.
  libicu-dev
  # The build configures its tests too, so it needs their headers.
  libgtest-dev libgmock-dev libcpp-httplib-dev
  # The scripts IBM Plex Sans lacks: Devanagari, Arabic and Hebrew (core); Japanese, Korean and
  # Traditional Chinese (CJK).
  fonts-noto-core fonts-noto-cjk
  nodejs npm
  # The release's hardening flags and the Debian package (scripts/package.sh): dpkg-buildflags,
  # dpkg-shlibdeps, the window icon's decoder; the update signing key and the manifest's
  # signature (minisign -G, scripts/update-manifest.sh).
  dpkg-dev libpng-dev minisign
)
if ((tests)); then
  apt_packages+=(
    webkit2gtk-driver
    xvfb xauth x11-apps xdotool imagemagick chromium fonts-dejavu-core fonts-noto-color-emoji
    # The package's tests: lintian, the window's properties, the
    # desktop entry and metainfo, the program on an emulated baseline processor, the icons
    # against their SVG, the package installed and updated in a Debian 12 root of its own.
    lintian x11-utils desktop-file-utils appstream man-db qemu-user librsvg2-bin mmdebstrap
    # scripts/check-format.sh, which ./test.sh runs.
    clang-format-14
  )
fi

missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from outside Debian on a prepared machine; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  # A desktop user installs through sudo; everything else here runs as that user.
  as_root=()
  if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "setup: missing ${missing[*]}: install them, or run this as root or with sudo installed" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm trees with committed lockfiles; reinstall only when the lockfile differs from the installed one.
npm_tree() {
  local dir="$1"; shift
  [[ -f "$dir/package-lock.json" ]] || return 0
  local stamp="$dir/node_modules/.halvek-lock"
  if [[ -f "$stamp" ]] && cmp -s "$stamp" "$dir/package-lock.json"; then return 0; fi
  echo "setup: npm ci in ${dir#$here/}"
  (cd "$dir" && npm ci --no-audit --no-fund "$@")
  cp "$dir/package-lock.json" "$stamp"
}
npm_tree "$here/third_party/sqlite3mc" --ignore-scripts
npm_tree "$here/ui"
((tests)) || exit 0
# The Debian 12 root the package's install test puts the package into, fetched once per machine.
"$here/tests/package/debian-root-fetch.sh"
npm_tree "$here/tests/peers"
npm_tree "$here/tests/pool-oracle"
npm_tree "$here/tests/sqlite-oracle"
npm_tree "$here/tests/vault-oracle"
