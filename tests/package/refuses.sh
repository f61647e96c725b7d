#!/usr/bin/env bash
# No package without a usable fee receiver, updater endpoint and updater key, nor with a version
# the updater cannot read: scripts/package.sh stops before configuring or building anything. With a build tree that allows automation as argument, `cmake --install`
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

fee='3duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sqv'
good_key="$("$here/scripts/updater-key.sh" "$here/tests/fixtures/plugins/key-a.pub")"
endpoint='https://updates.invalid/downloads/{{target}}/{{arch}}/latest.json'
# minisign's own file as it is: its comment lacks the colon, so the text is 113 bytes.
raw_file="$(base64 -w0 "$here/tests/fixtures/plugins/key-a.pub")"
# The comment names another key.
other_id="$(printf 'untrusted comment: minisign public key: 0000000000000000\n%s\n' \
  "$(sed -n 2p "$here/tests/fixtures/plugins/key-a.pub")" | base64 -w0)"

# refuse WHAT MESSAGE [--version V] ENV...: package.sh with exactly ENV for the build's settings.
refuse() {
  local what="$1" message="$2"
  shift 2
  local -a options=()
  [[ "${1-}" == --version ]] && options=(--version "$2") && shift 2
  local dir="$tmp/build-$RANDOM" out
  if out="$(env -u HALVEK_FEE_RECEIVER -u HALVEK_UPDATER_ENDPOINT -u HALVEK_UPDATER_PUBKEY "$@" \
    "$here/scripts/package.sh" --no-setup --build-dir "$dir" --output "$tmp/out" "${options[@]}" 2>&1)"; then
    fail "$what: a package was made"
  fi
  [[ "$out" == *"$message"* ]] || fail "$what: expected \"$message\", got: $out"
  [[ ! -e "$dir" && ! -e "$tmp/out" ]] || fail "$what: something was configured or written"
}
refuse "no settings" "the fee receiver is not set"
good=(HALVEK_FEE_RECEIVER="$fee" HALVEK_UPDATER_PUBKEY="$good_key" HALVEK_UPDATER_ENDPOINT="$endpoint")
# A transfer parses the fee receiver as 32 bytes of Base58.
for bad in "" "0duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sqv" "3duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sq" \
  "3duY3Us8XpgPv5tJCw4oDqsrd6QQUoqGcwbyStWf8sqvv" "$fee "; do
  message="the fee receiver is not a Solana address"
  [[ -z "$bad" ]] && message="the fee receiver is not set"
  refuse "fee receiver \"$bad\"" "$message" "${good[@]}" HALVEK_FEE_RECEIVER="$bad"
done
refuse "an empty key" "the updater's public key is not set" "${good[@]}" HALVEK_UPDATER_PUBKEY=
refuse "minisign's file unchanged" "the updater's public key is not usable" "${good[@]}" HALVEK_UPDATER_PUBKEY="$raw_file"
refuse "another key's id" "the updater's public key is not usable" "${good[@]}" HALVEK_UPDATER_PUBKEY="$other_id"
refuse "not a key" "the updater's public key is not usable" \
  "${good[@]}" HALVEK_UPDATER_PUBKEY="$(head -c 114 /dev/zero | base64 -w0)"
refuse "no endpoint" "the updater's endpoint is not set" "${good[@]}" HALVEK_UPDATER_ENDPOINT=
# The updater asks only https, and the README's placeholder host is no host, nor is a name of
# one label, a name reserved for examples or a port that cannot exist.
for bad in 'https://HOST/downloads/{{target}}/{{arch}}/latest.json' \
  'https://updates.example.org/downloads/{{target}}/{{arch}}/latest.json' \
  'https://host/downloads/{{target}}/{{arch}}/latest.json' 'https://example.com/downloads/{{target}}/{{arch}}/latest.json' \
  'https://updates.example/downloads/{{target}}/{{arch}}/latest.json' \
  'https://updates.invalid:99999/downloads/{{target}}/{{arch}}/latest.json' \
  'https://updates.invalid:0/downloads/{{target}}/{{arch}}/latest.json' \
  'http://updates.invalid/downloads/{{target}}/{{arch}}/latest.json' 'https://' 'https://user@updates.invalid/latest.json' \
  'https://updates.invalid:port/latest.json' 'https://updates .invalid/latest.json' 'ftp://updates.invalid/latest.json'; do
  refuse "endpoint $bad" "the updater's endpoint is not a usable https URL" "${good[@]}" HALVEK_UPDATER_ENDPOINT="$bad"
done
for bad in 2026.1 2026.1.13-rc1 2026.01.13 1.2.3+b 1.2.3~x v1.2.3; do
  refuse "version $bad" "not a version of the form MAJOR.MINOR.PATCH" --version "$bad" "${good[@]}"
done

if (($#)); then
  if cmake --install "$1" --prefix "$tmp/root" >"$tmp/install.log" 2>&1; then
    fail "a build that allows automation was installed"
  fi
  grep -q "allows automation" "$tmp/install.log" || fail "install: $(cat "$tmp/install.log")"
  [[ -z "$(find "$tmp/root" -type f 2>/dev/null)" ]] || fail "install wrote files"
fi

((failures == 0)) || exit 1
echo "package refusals: ok"
