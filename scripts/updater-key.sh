#!/usr/bin/env bash
# The updater's public-key setting (HALVEK_UPDATER_PUBKEY): the Base64 text of the two-line
# minisign public key, whose comment names the key id as "minisign public key: <16 hex digits>".
#
# usage: scripts/updater-key.sh KEY.pub        prints the setting for a minisign public key file
#        scripts/updater-key.sh --check VALUE  fails unless VALUE is a usable setting
set -euo pipefail

die() {
  echo "updater-key: $*" >&2
  exit 1
}

# key_id KEYLINE: the key id as minisign prints it (16 upper-case hex digits, little-endian), or
# nothing when KEYLINE is not the Base64 text of an Ed25519 minisign public key.
key_id() {
  [[ "$1" =~ ^[A-Za-z0-9+/]{56}$ ]] || return 0
  local -a b
  read -r -a b <<<"$(printf '%s' "$1" | base64 -d 2>/dev/null | od -An -v -tx1 | tr '\n' ' ')"
  ((${#b[@]} == 42)) && [[ "${b[0]}${b[1]}" == 4564 ]] || return 0
  local id="" i
  for ((i = 9; i >= 2; i--)); do id+="${b[i]}"; done
  printf '%s' "${id^^}"
}

check() {
  local value="$1" comment line id
  [[ "$value" =~ ^[A-Za-z0-9+/]{152}$ ]] || die "the key setting must be 152 characters of Base64 without padding"
  # Exactly two lines, each ending in a line feed.
  [[ "$(printf '%s' "$value" | base64 -d | tail -c 1 | od -An -tx1 | tr -d ' ')" == 0a ]] ||
    die "the key text must end with a line feed"
  (($(printf '%s' "$value" | base64 -d | wc -l) == 2)) || die "the key text must have two lines"
  comment="$(printf '%s' "$value" | base64 -d | sed -n 1p)"
  line="$(printf '%s' "$value" | base64 -d | sed -n 2p)"
  id="$(key_id "$line")"
  [[ -n "$id" ]] || die "the second line is not a minisign Ed25519 public key"
  [[ "$comment" == "untrusted comment: minisign public key: $id" ]] ||
    die "the comment line must name the key id: \"untrusted comment: minisign public key: $id\""
}

case "${1:-}" in
  --check)
    (($# == 2)) || die "usage: updater-key.sh --check VALUE"
    check "$2"
    ;;
  "" | -*)
    die "usage: updater-key.sh KEY.pub | --check VALUE"
    ;;
  *)
    [[ -r "$1" ]] || die "cannot read $1"
    line="$(sed -n 2p "$1" | tr -d '\r')"
    id="$(key_id "$line")"
    [[ -n "$id" ]] || die "$1 is not a minisign public key file"
    value="$(printf 'untrusted comment: minisign public key: %s\n%s\n' "$id" "$line" | base64 -w0)"
    check "$value"
    printf '%s\n' "$value"
    ;;
esac
