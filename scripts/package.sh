#!/usr/bin/env bash
# Makes the Debian package halvek_<version>_<arch>.deb from the release build (build-release/,
# the tree ./run.sh builds): the window program, its desktop entry and icons, with Depends
# computed from the program's shared libraries. The release never allows automation, and no
# package is made unless the updater's endpoint and public key are set and usable.
#
# usage: scripts/package.sh [--build-dir DIR] [--output DIR] [--no-setup] [--version VERSION]
#   HALVEK_UPDATER_ENDPOINT and HALVEK_UPDATER_PUBKEY, when set, become the build's settings;
#   otherwise the build directory keeps the ones it was configured with.
#   --output      where the package goes (default: the repository's root)
#   --no-setup    skip scripts/setup.sh and the interface build (they already ran)
#   --version     labels the package with another version, for tests of the update path; the
#                 program inside keeps the version it was built with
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
# A native package's version: no Debian revision.
[[ "$version" =~ ^[0-9][0-9A-Za-z.+~]*$ ]] || die "not a package version: $version"

# The updater's settings: the environment's, else the tree's. Both are checked before anything is
# built, and again in the tree after configuring.
cache() { [[ -f "$build_dir/CMakeCache.txt" ]] && sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
check_settings() {
  [[ -n "$2" ]] ||
    die "the updater's public key is not set: HALVEK_UPDATER_PUBKEY=\"\$(scripts/updater-key.sh KEY.pub)\""
  "$here/scripts/updater-key.sh" --check "$2" || die "the updater's public key is not usable"
  [[ -n "$1" ]] ||
    die "the updater's endpoint is not set: HALVEK_UPDATER_ENDPOINT=https://HOST/downloads/{{target}}/{{arch}}/latest.json"
}
endpoint="${HALVEK_UPDATER_ENDPOINT-$(cache HALVEK_UPDATER_ENDPOINT || true)}"
pubkey="${HALVEK_UPDATER_PUBKEY-$(cache HALVEK_UPDATER_PUBKEY || true)}"
check_settings "$endpoint" "$pubkey"

if ((setup)); then
  "$here/scripts/setup.sh" >&2
  "$here/scripts/build-ui.sh" >&2
fi
[[ -f "$here/ui/dist/index.html" ]] || die "the interface is not built (scripts/build-ui.sh)"

cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DHALVEK_AUTOMATION=OFF \
  "-DHALVEK_UPDATER_ENDPOINT=$endpoint" "-DHALVEK_UPDATER_PUBKEY=$pubkey" >&2
[[ "$(cache HALVEK_AUTOMATION)" == OFF ]] || die "the release build must not allow automation"
[[ "$(cache HALVEK_UPDATER_ENDPOINT)" == "$endpoint" && "$(cache HALVEK_UPDATER_PUBKEY)" == "$pubkey" ]] ||
  die "the build tree did not take the updater's settings"

cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target halvek >&2

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# The layout dpkg-shlibdeps expects: debian/control beside the package's tree.
root="$stage/debian/halvek"
mkdir -p -m 0755 "$root"
cmake --install "$build_dir" --prefix "$root/usr" --strip >&2

doc="$root/usr/share/doc/halvek"
install -d -m 0755 "$doc"
install -m 0644 "$here/packaging/debian/copyright" "$doc/copyright"
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}"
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
