#!/usr/bin/env bash
# scripts/setup.sh as a desktop user: a missing package is installed through sudo, nothing is
# asked when nothing is missing, and as root apt runs without sudo. dpkg-query, sudo and apt-get
# are stand-ins that record their calls; the user is nobody when this runs as root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
chmod 0755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -m 0755 "$tmp/bin"
# Every package is installed but those named in $tmp/missing.
cat > "$tmp/bin/dpkg-query" <<STUB
#!/bin/sh
for p; do :; done
grep -qx "\$p" "$tmp/missing" 2>/dev/null && exit 1
printf 'install ok installed'
STUB
printf '#!/bin/sh\necho "sudo $*" >> "%s/calls"\nexec "$@"\n' "$tmp" > "$tmp/bin/sudo"
printf '#!/bin/sh\necho "apt-get $* as $(id -un) DEBIAN_FRONTEND=$DEBIAN_FRONTEND" >> "%s/calls"\n' "$tmp" \
  > "$tmp/bin/apt-get"
chmod 0755 "$tmp/bin"/*
: > "$tmp/calls"
chmod 0666 "$tmp/calls"

# setup CASE USER: scripts/setup.sh --program as USER with the stand-ins first on PATH.
setup() {
  : > "$tmp/calls"
  local -a as=()
  [[ "$2" == "$(id -un)" ]] || as=(setpriv --reuid="$2" --regid="$(id -gn "$2")" --clear-groups)
  if ! "${as[@]}" env PATH="$tmp/bin:$PATH" HOME="$tmp" "$here/scripts/setup.sh" --program > "$tmp/out" 2>&1; then
    fail "$1: setup failed: $(cat "$tmp/out")"
  fi
}

user=nobody
((EUID == 0)) || user="$(id -un)"
echo minisign > "$tmp/missing"
setup "a user, minisign missing" "$user"
expected="sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
apt-get update -qq as $user DEBIAN_FRONTEND=noninteractive
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends minisign
apt-get install -y -qq --no-install-recommends minisign as $user DEBIAN_FRONTEND=noninteractive"
[[ "$(cat "$tmp/calls")" == "$expected" ]] || fail "a user, minisign missing: $(cat "$tmp/calls")"

: > "$tmp/missing"
setup "a user, nothing missing" "$user"
[[ ! -s "$tmp/calls" ]] || fail "a user, nothing missing: $(cat "$tmp/calls")"

if ((EUID == 0)); then
  echo minisign > "$tmp/missing"
  setup "root, minisign missing" root
  expected="apt-get update -qq as root DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends minisign as root DEBIAN_FRONTEND=noninteractive"
  [[ "$(cat "$tmp/calls")" == "$expected" ]] || fail "root, minisign missing: $(cat "$tmp/calls")"
fi

((failures == 0)) || exit 1
echo "setup as a user: ok"
