#!/usr/bin/env bash
# The package on a fresh Debian 12: a minimal root (tests/package/debian-root-fetch.sh made it and
# the repository of the program's dependencies beside it; scripts/setup.sh runs that) gets the
# package with `apt-get install ./halvek_<version>.deb`, the program reports its version, and
# the release tree's driver (the program's core) sends SOL on the local VM from inside the root,
# the installed program draws every glyph of its login page and title bar with the fonts the
# package brings (tests/package/root-glyphs.sh), then the program's updater (tests/package/root_updater.cpp: the updater and installer the
# program runs) checks a loopback HTTPS server whose own CA the root trusts: the installed
# version is not offered, the next one, which depends on one more package, is, and installing it
# through `pkexec install-update` (the package's `apt-get install`) brings that package along;
# after it nothing is offered.
#
# The root has its own mount and network namespaces, so the server takes the endpoint's port
# 443 on a loopback of its own, and apt reads only local file: repositories. polkit cannot run
# in a chroot: the root's pkexec is diverted to a stand-in that runs its command (the test is
# root already).
#
# usage: tests/package/debian-root.sh WORK UPDATER RELEASE_TEST   (WORK as tests/package/build.sh
#        made it, UPDATER the halvek_package_root_updater program, RELEASE_TEST the
#        halvek_package_release_test program)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${HALVEK_DEBIAN_ROOT_CACHE:-/var/cache/halvek/debian12-root}"

if [[ "${1-}" != --inside ]]; then
  work="$(cd "$1" && pwd)" updater="$2" release_test="$3"
  if [[ ! -f "$cache/root.tar" || ! -f "$cache/debs/Packages" || ! -f "$cache/extra/Packages" ]]; then
    echo "SKIP: no Debian 12 root in $cache (tests/package/debian-root-fetch.sh, run by scripts/setup.sh)"
    exit 77
  fi
  ((EUID == 0)) || { echo "SKIP: a root of its own needs root"; exit 77; }
  tmp="$(mktemp -d "$work/debian-root.XXXXXX")"
  # The namespaces end with the inner run, and its mounts with them; then the files go.
  trap 'rm -rf "$tmp"' EXIT
  status=0
  unshare --mount --net --fork "${BASH_SOURCE[0]}" --inside "$work" "$updater" "$release_test" "$tmp" || status=$?
  exit "$status"
fi

work="$2" updater="$3" release_test="$4" tmp="$5"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() { [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"; }

version="$(<"$work/version")" next="$(<"$work/next-version")"
pubkey="$(<"$work/pubkey")"
endpoint="$(sed -n 's/^HALVEK_UPDATER_ENDPOINT:STRING=//p' "$work/release/CMakeCache.txt")"
[[ "$endpoint" == https://127.0.0.1/* ]] || { echo "FAIL: the release's endpoint is not on loopback: $endpoint" >&2; exit 1; }
ip link set lo up

root="$tmp/root"
mkdir "$root"
tar -xf "$cache/root.tar" -C "$root"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mkdir -p "$root/dev/shm" "$root/srv/debian" "$root/srv/extra" "$root/srv/local"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount --bind "$cache/debs" "$root/srv/debian"
mount --bind "$cache/extra" "$root/srv/extra"
for repo in debian extra; do mount -o remount,bind,ro "$root/srv/$repo"; done
rm -f "$root"/etc/apt/sources.list.d/*
printf 'deb [trusted=yes] file:/srv/%s ./\n' debian extra local > "$root/etc/apt/sources.list"
# No service starts in the root.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
package_state() { in_root dpkg-query -W -f '${db:Status-Abbrev}${Version}' "$1" 2>/dev/null || true; }

# The package the update adds a dependency on, in the local repository.
dep=halvek-update-probe
mkdir -p "$tmp/dep/DEBIAN"
cat > "$tmp/dep/DEBIAN/control" <<CONTROL
Package: $dep
Version: 1.0
Architecture: all
Maintainer: Halvek developers <developers@halvek.invalid>
Description: what the next version of the test's package depends on
CONTROL
dpkg-deb --root-owner-group -b "$tmp/dep" "$root/srv/local/${dep}_1.0_all.deb" >/dev/null
(cd "$root/srv/local" && dpkg-scanpackages . 2>/dev/null > Packages)
in_root apt-get update -qq

# The package, installed as the README says.
package="$(<"$work/package")"
cp "$package" "$root/tmp/"
if ! in_root apt-get install -q --yes --no-install-recommends "./tmp/$(basename "$package")"; then
  echo "FAIL: apt-get cannot install the package (a dependency the cache lacks? run tests/package/debian-root-fetch.sh)" >&2
  exit 1
fi
expect_eq "the installed package" "$(package_state halvek)" "ii $version"
expect_eq "the update's dependency before the update" "$(package_state "$dep")" ""
expect_eq "halvek --version" "$(in_root halvek --version)" "halvek $version"
in_root test -x /usr/bin/pkexec || fail "pkexec did not come with the package"
in_root test -x /usr/libexec/halvek/install-update || fail "the update's installer did not come with the package"
for tool in bwrap xdg-dbus-proxy; do
  in_root test -x "/usr/bin/$tool" || fail "$tool (the web view's sandbox) did not come with the package"
done

# A SOL transfer by the release driver in the root, on the libraries apt installed. Its stores
# and the driver sit in a directory at the same path inside the root as outside.
share="$tmp/share"
mkdir -p "$share" "$root$share"
mount --bind "$share" "$root$share"
install -m 0755 "$work/release/halvek-invoke" "$share/halvek-invoke"
TMPDIR="$share" HALVEK_DEBIAN_ROOT="$root" HALVEK_ROOT_DRIVER="$share/halvek-invoke" \
  "$release_test" --gtest_filter=ReleaseCore.SendsSolInTheRootThePackageWasInstalledInto > "$tmp/sol" 2>&1 ||
  fail "the SOL transfer in the root: $(cat "$tmp/sol" "$share/driver.stderr" 2>/dev/null)"
grep -q '^\[       OK \] ReleaseCore.SendsSolInTheRootThePackageWasInstalledInto' "$tmp/sol" ||
  fail "the SOL transfer in the root did not run: $(<"$tmp/sol")"

# Every glyph of the login page and the title bar, with the fonts the package brings.
"$here/tests/package/root-glyphs.sh" "$root" "$package" "$share/halvek-invoke" "$work/shots/root" ||
  fail "the login page or the title bar draws a glyph the package's fonts lack"

# The update server's throw-away CA, trusted by the root as the system's own.
pki="$tmp/pki"
mkdir -m 0700 "$pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" \
  -days 2 -subj "/CN=Halvek test update CA" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/leaf.key" -out "$pki/leaf.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$pki/leaf.ext"
openssl x509 -req -in "$pki/leaf.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
  -extfile "$pki/leaf.ext" -out "$pki/leaf.pem" 2>/dev/null
mkdir -p "$root/etc/ssl/certs"
cp "$pki/ca.pem" "$root/etc/ssl/certs/ca-certificates.crt"

# The next version as scripts/package.sh made it, with one more dependency.
www="$tmp/www"
mkdir -p "$www/downloads/linux/x86_64" "$www/files"
cp "$package" "$www/files/"
dpkg-deb -R "$(<"$work/next-package")" "$tmp/next"
sed -i "s/^Depends: .*/&, $dep/" "$tmp/next/DEBIAN/control"
next_deb="$www/files/halvek_${next}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz -b "$tmp/next" "$next_deb" >/dev/null
offer() {
  "$here/scripts/update-manifest.sh" "$1" "$work/key/test.key" "https://127.0.0.1/files/$(basename "$1")" \
    > "$www/downloads/linux/x86_64/latest.json"
}

node "$here/tests/package/update-server.mjs" "$www" "$pki/leaf.pem" "$pki/leaf.key" "$tmp/listening" > "$tmp/requests" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for ((i = 0; i < 600; i++)); do
  [[ ! -f "$tmp/listening" ]] && kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[[ -f "$tmp/listening" ]] || { echo "FAIL: the update server did not start" >&2; exit 1; }

# The updater as the installed program runs it: the release's endpoint and key, the version the
# installed program reports.
install -m 0755 "$updater" "$root/usr/local/bin/halvek-root-updater"
installed_version() { in_root halvek --version | sed 's/^halvek //'; }
update() { in_root halvek-root-updater "$endpoint" "$pubkey" "$(installed_version)" "$1"; }

in_root dpkg-divert --local --rename --divert /usr/bin/pkexec.polkit --add /usr/bin/pkexec >/dev/null
printf '#!/bin/sh\n# polkit cannot run in this root; the caller is root already.\nexec "$@"\n' > "$root/usr/bin/pkexec"
chmod 0755 "$root/usr/bin/pkexec"

offer "$www/files/$(basename "$package")"
expect_eq "the installed version's own manifest" "$(update check)" "nothing offered"

offer "$next_deb"
expect_eq "the next version's manifest" "$(update check)" "offered $next"
out="$(update install 2>&1)" || fail "the update did not install: $out"
echo "$out"
expect_eq "the updated package" "$(package_state halvek)" "ii $next"
expect_eq "the update's dependency" "$(package_state "$dep")" "ii 1.0"
expect_eq "halvek --version after the update" "$(in_root halvek --version)" "halvek $next"
expect_eq "the same manifest after the update" "$(update check)" "nothing offered"
grep -qx "GET /files/$(basename "$next_deb")" "$tmp/requests" || fail "the package was not fetched from the server"

((failures == 0)) || exit 1
echo "debian-root: installed $version on a fresh Debian 12, updated it to $next with $dep"
