#!/usr/bin/env bash
# Makes the Debian package halvek_<version>_<arch>.deb from the release build (build-release/,
# the tree ./run.sh builds): the window program, its desktop entry and icons, with Depends
# computed from the program's shared libraries. The release never allows automation, and no
# package is made unless the fee receiver, the updater's endpoint and its public key are set and
# usable.
#
# usage: scripts/package.sh [--build-dir DIR] [--output DIR] [--no-setup] [--version VERSION]
#   HALVEK_FEE_RECEIVER, HALVEK_UPDATER_ENDPOINT and HALVEK_UPDATER_PUBKEY, when set, become the
#   build's settings; otherwise the build directory keeps the ones it was configured with.
#   --output      where the package goes (default: the repository's root)
#   --no-setup    skip scripts/setup.sh and the interface build (they already ran)
#   --version     builds the program as another version (MAJOR.MINOR.PATCH) and labels the
#                 package with it, for tests of the update path
# The package's path is the one line written to standard output.
set -euo pipefail
umask 022
shopt -u patsub_replacement 2>/dev/null || true
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

maintainer="Halvek developers <developers@halvek.invalid>"

die() {
  echo "package: $*" >&2
  exit 1
}

build_dir="$here/build-release" out="$here" setup=1 version=""
while (($#)); do
  case "$1" in
    --build-dir) build_dir="$2" && shift 2 ;;
    --output) out="$2" && shift 2 ;;
    --version) version="$2" && shift 2 ;;
    --no-setup) setup=0 && shift ;;
    *) die "usage: package.sh [--build-dir DIR] [--output DIR] [--no-setup] [--version VERSION]" ;;
  esac
done
project_version="$(sed -n 's/^project(halvek VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
[[ -n "$project_version" ]] || die "no version in CMakeLists.txt"
version="${version:-$project_version}"
# The updater's form of a version, which orders the same way for dpkg: three numbers.
[[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]] ||
  die "not a version of the form MAJOR.MINOR.PATCH: $version"

# The build's settings: the environment's, else the tree's. They are checked before anything is
# built, and again in the tree after configuring.
cache() { [[ -f "$build_dir/CMakeCache.txt" ]] && sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }

# A Base58 text that decodes to exactly 32 bytes, as a SOL transfer parses the fee receiver.
is_address() {
  perl -MMath::BigInt -e '
    my $text = shift;
    exit 1 unless $text =~ /^[1-9A-HJ-NP-Za-km-z]{32,44}$/;
    my $alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    my $n = Math::BigInt->new(0);
    $n = $n * 58 + index($alphabet, $_) for split //, $text;
    my ($ones) = $text =~ /^(1*)/;
    my $hex = $n->is_zero ? "" : substr($n->as_hex, 2);
    $hex = "0$hex" if length($hex) % 2;
    exit(length($ones) + length($hex) / 2 == 32 ? 0 : 1);' "$1"
}

# What the updater and its HTTP client accept: https, a real host name or address, a port that
# exists, and no character a URL cannot carry as it is. A name of one label (the README's
# placeholder HOST, "host", "localhost") and the names reserved for examples (example.org, …,
# the top-level domain .example) reach no update server.
endpoint_usable() {
  local url='^https://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:([0-9]{1,5}))?(/[^[:space:][:cntrl:]"\\<>`]*)?$'
  [[ "$1" =~ $url ]] || return 1
  local host="${BASH_REMATCH[1],,}" port="${BASH_REMATCH[4]}"
  [[ "$host" == \[* || "$host" == *.* ]] || return 1
  [[ "$host" =~ (^|\.)example(\.(com|net|org))?$ ]] && return 1
  [[ -z "$port" ]] || ((10#$port >= 1 && 10#$port <= 65535))
}

check_settings() {
  [[ -n "$1" ]] ||
    die "the fee receiver is not set: HALVEK_FEE_RECEIVER=<the Base58 address that receives the provider fee>"
  is_address "$1" || die "the fee receiver is not a Solana address: $1"
  [[ -n "$3" ]] ||
    die "the updater's public key is not set: HALVEK_UPDATER_PUBKEY=\"\$(scripts/updater-key.sh KEY.pub)\""
  "$here/scripts/updater-key.sh" --check "$3" || die "the updater's public key is not usable"
  [[ -n "$2" ]] ||
    die "the updater's endpoint is not set: HALVEK_UPDATER_ENDPOINT=https://<your host>/downloads/{{target}}/{{arch}}/latest.json"
  endpoint_usable "$2" ||
    die "the updater's endpoint is not a usable https URL (your own update server's host, a port from 1 to 65535): $2"
}
fee_receiver="${HALVEK_FEE_RECEIVER-$(cache HALVEK_FEE_RECEIVER || true)}"
endpoint="${HALVEK_UPDATER_ENDPOINT-$(cache HALVEK_UPDATER_ENDPOINT || true)}"
pubkey="${HALVEK_UPDATER_PUBKEY-$(cache HALVEK_UPDATER_PUBKEY || true)}"
check_settings "$fee_receiver" "$endpoint" "$pubkey"

if ((setup)); then
  "$here/scripts/setup.sh" --program >&2
  "$here/scripts/build-ui.sh" >&2
fi
[[ -f "$here/ui/dist/index.html" ]] || die "the interface is not built (scripts/build-ui.sh)"

cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DHALVEK_AUTOMATION=OFF "-DHALVEK_VERSION=$version" \
  "-DHALVEK_FEE_RECEIVER=$fee_receiver" "-DHALVEK_UPDATER_ENDPOINT=$endpoint" "-DHALVEK_UPDATER_PUBKEY=$pubkey" >&2
[[ "$(cache HALVEK_AUTOMATION)" == OFF ]] || die "the release build must not allow automation"
[[ "$(cache HALVEK_FEE_RECEIVER)" == "$fee_receiver" && "$(cache HALVEK_VERSION)" == "$version" &&
  "$(cache HALVEK_UPDATER_ENDPOINT)" == "$endpoint" && "$(cache HALVEK_UPDATER_PUBKEY)" == "$pubkey" ]] ||
  die "the build tree did not take the build's settings"

cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target halvek >&2

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# The layout dpkg-shlibdeps expects: debian/control beside the package's tree.
root="$stage/debian/halvek"
mkdir -p -m 0755 "$root"
cmake --install "$build_dir" --prefix "$root/usr" --strip >&2

# The manual page and the AppStream metainfo.
man="$root/usr/share/man/man1"
install -d -m 0755 "$man"
gzip -9n < "$here/packaging/halvek.1" > "$man/halvek.1.gz"
chmod 0644 "$man/halvek.1.gz"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}"
metainfo="$(<"$here/packaging/com.halvek.halvek.metainfo.xml.in")"
metainfo="${metainfo//@VERSION@/$version}"
metainfo="${metainfo//@DATE@/$(date -u -d "@$epoch" +%Y-%m-%d)}"
install -d -m 0755 "$root/usr/share/metainfo"
printf '%s\n' "$metainfo" > "$root/usr/share/metainfo/com.halvek.halvek.metainfo.xml"
chmod 0644 "$root/usr/share/metainfo/com.halvek.halvek.metainfo.xml"

doc="$root/usr/share/doc/halvek"
install -d -m 0755 "$doc"
# The program's own paragraphs, then the bundled npm packages' notices; each licence they name
# without a text of their own must have its paragraph above.
node "$here/scripts/npm-notices.mjs" "$here/ui" > "$stage/notices" 2> "$stage/licences"
while read -r licence; do
  [[ -z "$licence" ]] || grep -qx "License: $licence" "$here/packaging/debian/copyright" ||
    die "packaging/debian/copyright has no paragraph for the licence $licence"
done < "$stage/licences"
{ cat "$here/packaging/debian/copyright" && echo && cat "$stage/notices"; } > "$doc/copyright"
chmod 0644 "$doc/copyright"
changelog="$(<"$here/packaging/debian/changelog.in")"
changelog="${changelog//@VERSION@/$version}"
changelog="${changelog//@MAINTAINER@/$maintainer}"
changelog="${changelog//@DATE@/$(LC_ALL=C date -u -R -d "@$epoch")}"
printf '%s\n' "$changelog" | gzip -9n > "$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

install -d -m 0755 "$root/DEBIAN"
printf 'Source: halvek\n\nPackage: halvek\nArchitecture: any\n' > "$stage/debian/control"
depends="$(cd "$stage" && dpkg-shlibdeps -O -e debian/halvek/usr/bin/halvek | sed -n 's/^shlibs:Depends=//p')"
[[ "$depends" == *libwebkit2gtk-4.1* ]] || die "dpkg-shlibdeps found no WebKitGTK 4.1 dependency: $depends"

arch="$(dpkg --print-architecture)"
control="$(<"$here/packaging/debian/control.in")"
control="${control//@VERSION@/$version}"
control="${control//@ARCH@/$arch}"
control="${control//@MAINTAINER@/$maintainer}"
control="${control//@INSTALLED_SIZE@/$(du -sk --apparent-size "$root/usr" | cut -f1)}"
control="${control//@DEPENDS@/$depends}"
# The fonts for the interface's scripts that IBM Plex Sans lacks (Devanagari, Arabic, Hebrew, CJK).
control="${control//@RECOMMENDS@/fonts-noto-core, fonts-noto-cjk}"
printf '%s\n' "$control" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb="$(cd "$out" && pwd)/halvek_${version}_${arch}.deb"
SOURCE_DATE_EPOCH="$epoch" dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"
