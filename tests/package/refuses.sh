#!/usr/bin/env bash
# No package without usable updater settings: scripts/package.sh stops before configuring or
# building anything. With a build tree that allows automation as argument, `cmake --install`
# of that tree must fail and install nothing.
#
# usage: tests/package/refuses.sh [AUTOMATION_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

good_key="$("$here/scripts/updater-key.sh" "$here/tests/fixtures/plugins/key-a.pub")"
endpoint='https://updates.invalid/downloads/{{target}}/{{arch}}/latest.json'
# minisign's own file as it is: its comment lacks the colon, so the text is 113 bytes.
raw_file="$(base64 -w0 "$here/tests/fixtures/plugins/key-a.pub")"
# The comment names another key.
other_id="$(printf 'untrusted comment: minisign public key: 0000000000000000\n%s\n' \
  "$(sed -n 2p "$here/tests/fixtures/plugins/key-a.pub")" | base64 -w0)"

# refuse WHAT MESSAGE ENV...: package.sh with exactly ENV for the updater settings.
refuse() {
  local what="$1" message="$2"
  shift 2
  local dir="$tmp/build-$RANDOM" out
  if out="$(env -u HALVEK_UPDATER_ENDPOINT -u HALVEK_UPDATER_PUBKEY "$@" \
    "$here/scripts/package.sh" --no-setup --build-dir "$dir" --output "$tmp/out" 2>&1)"; then
    fail "$what: a package was made"
  fi
  [[ "$out" == *"$message"* ]] || fail "$what: expected \"$message\", got: $out"
  [[ ! -e "$dir" && ! -e "$tmp/out" ]] || fail "$what: something was configured or written"
}
refuse "no settings" "the updater's public key is not set"
refuse "an empty key" "the updater's public key is not set" HALVEK_UPDATER_PUBKEY= HALVEK_UPDATER_ENDPOINT="$endpoint"
refuse "minisign's file unchanged" "the updater's public key is not usable" \
  HALVEK_UPDATER_PUBKEY="$raw_file" HALVEK_UPDATER_ENDPOINT="$endpoint"
refuse "another key's id" "the updater's public key is not usable" \
  HALVEK_UPDATER_PUBKEY="$other_id" HALVEK_UPDATER_ENDPOINT="$endpoint"
refuse "not a key" "the updater's public key is not usable" \
  HALVEK_UPDATER_PUBKEY="$(head -c 114 /dev/zero | base64 -w0)" HALVEK_UPDATER_ENDPOINT="$endpoint"
refuse "no endpoint" "the updater's endpoint is not set" HALVEK_UPDATER_PUBKEY="$good_key"

if (($#)); then
  if cmake --install "$1" --prefix "$tmp/root" >"$tmp/install.log" 2>&1; then
    fail "a build that allows automation was installed"
  fi
  grep -q "allows automation" "$tmp/install.log" || fail "install: $(cat "$tmp/install.log")"
  [[ -z "$(find "$tmp/root" -type f 2>/dev/null)" ]] || fail "install wrote files"
fi

((failures == 0)) || exit 1
echo "package refusals: ok"
