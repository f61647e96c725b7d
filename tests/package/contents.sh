#!/usr/bin/env bash
# The package's control fields and file list, the installed desktop entry and icons, and the
# updater settings of the release tree the packaged program comes from.
#
# usage: tests/package/contents.sh WORK   (WORK as tests/package/build.sh made it)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$1"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() { [[ "$2" == "$3" ]] || fail "$1: expected \"$3\", got \"$2\""; }

version="$(<"$work/version")"
next="$(<"$work/next-version")"
arch="$(dpkg --print-architecture)"
deb="$(<"$work/package")"
expect_eq "package file name" "$(basename "$deb")" "halvek_${version}_${arch}.deb"

field() { dpkg-deb -f "$1" "$2"; }
for p in "$deb:$version" "$(<"$work/next-package"):$next"; do
  file="${p%:*}" v="${p##*:}"
  expect_eq "Package of $file" "$(field "$file" Package)" halvek
  expect_eq "Version of $file" "$(field "$file" Version)" "$v"
  expect_eq "Architecture of $file" "$(field "$file" Architecture)" "$arch"
done
depends="$(field "$deb" Depends)"
echo "Depends: $depends"
[[ -n "$depends" ]] || fail "Depends is empty"
# dpkg-shlibdeps names the runtime packages of the libraries the program links; SQLite is the
# cipher build compiled in, never the system's.
has_dep() { [[ ", $depends," == *", $1 "* || ", $depends," == *", $1,"* ]]; }
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libc6 libicu72; do has_dep "$lib" || fail "Depends lacks $lib"; done
has_dep libsqlite3-0 && fail "Depends names the system SQLite"
expect_eq "Recommends" "$(field "$deb" Recommends)" "fonts-noto-core, fonts-noto-cjk"
[[ -n "$(field "$deb" Maintainer)" && -n "$(field "$deb" Description)" ]] || fail "Maintainer or Description missing"

# Every entry, with its owner and mode: exactly the program, the update's installer and its
# polkit action, the desktop entry, four icons and the documentation (no driver, no test program).
listing="$(dpkg-deb -c "$deb")"
echo "$listing"
files="$(awk '$1 !~ /^d/ {print $1, $2, $6}' <<<"$listing" | LC_ALL=C sort)"
expected="$(LC_ALL=C sort <<'LIST'
-rwxr-xr-x root/root ./usr/bin/halvek
-rwxr-xr-x root/root ./usr/libexec/halvek/install-update
-rw-r--r-- root/root ./usr/share/polkit-1/actions/com.halvek.update.policy
-rw-r--r-- root/root ./usr/share/applications/com.halvek.desktop
-rw-r--r-- root/root ./usr/share/doc/halvek/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/halvek/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/halvek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128@2/apps/halvek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/halvek.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/halvek.svg
-rw-r--r-- root/root ./usr/share/man/man1/halvek.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.halvek.halvek.metainfo.xml
LIST
)"
expect_eq "file list" "$files" "$expected"
awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {print}' <<<"$listing" | grep -q . &&
  fail "a directory is not root-owned 0755"
cmp -s <(dpkg-deb -c "$(<"$work/next-package")" | awk '{print $1, $2, $6}') <(awk '{print $1, $2, $6}' <<<"$listing") ||
  fail "the relabelled package holds other files"

root="$work/root"
# The icons are the bundle's images, at the sizes their directories name.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for p in "32x32:32x32.png:32x32" "128x128:128x128.png:128x128" "128x128@2:128x128@2x.png:256x256"; do
  IFS=: read -r dir src size <<<"$p"
  installed="$root/usr/share/icons/hicolor/$dir/apps/halvek.png"
  cmp -s "$installed" "$here/packaging/icons/$src" || fail "$dir icon differs from packaging/icons/$src"
  expect_eq "size of the $dir icon" "$(png_size "$installed")" "$size"
done
cmp -s "$root/usr/share/icons/hicolor/scalable/apps/halvek.svg" "$here/packaging/icons/halvek.svg" ||
  fail "the scalable icon differs from packaging/icons/halvek.svg"

# The polkit action authorises exactly the installer the updater runs, with its own message.
policy="$root/usr/share/polkit-1/actions/com.halvek.update.policy"
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/halvek/install-update</annotate>' "$policy" ||
  fail "the polkit action does not name the installer"
grep -q '<message>Authentication is required to install the Halvek update' "$policy" || fail "the polkit action has no message"
grep -q 'installer = "/usr/libexec/halvek/install-update"' "$here/src/platform/plugins/updater.hpp" ||
  fail "the updater runs another installer than the package's"
if command -v xmllint >/dev/null; then xmllint --noout "$policy" || fail "the polkit action is not well-formed"; fi
# The installer takes one absolute package path and nothing else.
for args in "" "a.deb" "/tmp/a.txt" "/tmp/a.deb /tmp/b.deb" "/nonexistent/halvek.deb"; do
  # shellcheck disable=SC2086
  if "$root/usr/libexec/halvek/install-update" $args >/dev/null 2>&1; then fail "install-update took: $args"; fi
done

# The desktop entry starts the installed program, names the installed icon and the window's class.
desktop="$root/usr/share/applications/com.halvek.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
expect_eq "Name" "$(entry Name)" Halvek
expect_eq "Exec" "$(entry Exec)" halvek
[[ -x "$root/usr/bin/$(entry Exec)" ]] || fail "Exec does not name the installed program"
[[ -f "$root/usr/share/icons/hicolor/32x32/apps/$(entry Icon).png" ]] || fail "Icon does not name the installed icon"
expect_eq "StartupWMClass" "$(entry StartupWMClass)" halvek
[[ -n "$(entry Categories)" ]] || fail "no Categories"
[[ "$(entry Keywords)" == *Solana* ]] || fail "no Keywords"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
# The metainfo is valid, names the desktop entry and carries the package's version.
metainfo="$root/usr/share/metainfo/com.halvek.halvek.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">com.halvek.desktop</launchable>' "$metainfo" || fail "the metainfo names no desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks the release $version"
# The manual page renders and shows the options the program takes.
manual="$(MANWIDTH=80 man -l "$root/usr/share/man/man1/halvek.1.gz" 2>&1)" || fail "the manual page does not render"
[[ "$manual" == *--help* && "$manual" == *--version* ]] || fail "the manual page lacks the options"

# The packaged program is the release tree's, stripped, and that tree was configured with the
# test key's public half and endpoint and without automation. (The optimised binary need not
# hold the settings' texts in one piece, so they are not looked for in it.)
strip -o "$work/halvek.stripped" "$work/release/halvek"
cmp -s "$work/halvek.stripped" "$root/usr/bin/halvek" || fail "the packaged program is not the release tree's"
rm -f "$work/halvek.stripped"
cache="$(<"$work/release/CMakeCache.txt")"
[[ "$cache" == *$'\n'"HALVEK_UPDATER_PUBKEY:STRING=$(<"$work/pubkey")"$'\n'* ]] || fail "the release tree lacks the updater's key"
[[ "$cache" == *$'\n''HALVEK_UPDATER_ENDPOINT:STRING=https://127.0.0.1/downloads/{{target}}/{{arch}}/latest.json'$'\n'* ]] ||
  fail "the release tree lacks the updater's endpoint"
[[ "$cache" == *$'\n''HALVEK_AUTOMATION:BOOL=OFF'$'\n'* ]] || fail "the release tree allows automation"
# Built hardened (dpkg-buildflags): position independent, RELRO with immediate binding, the
# stack protector and the fortified C library calls.
elf="$root/usr/bin/halvek"
readelf -h "$elf" | grep -Eq 'Type:[[:space:]]+DYN' || fail "the program is not position independent"
readelf -lW "$elf" | grep -q 'GNU_RELRO' || fail "the program has no RELRO segment"
readelf -dW "$elf" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "the program does not bind immediately"
symbols="$(readelf --dyn-syms -W "$elf")"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"
grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$symbols" || fail "the program calls no fortified function"
# The release tree compiles with the distribution's flags.
compile_flags="$(<"$work/release/CMakeFiles/halvek_core.dir/flags.make")"
for flag in $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS) \
  $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS); do
  [[ "$flag" == -ffile-prefix-map=* || " $compile_flags " == *" $flag "* ]] || fail "the release build lacks $flag"
done

# Stripped, and never the secret key.
readelf -S --wide "$root/usr/bin/halvek" | grep -q '\.symtab' && fail "the program is not stripped"
secret="$(sed -n 2p "$work/key/test.key")"
grep -rqF -- "$secret" "$root" && fail "the package holds the secret key"

((failures == 0)) || exit 1
echo "package contents: ok"
