#!/usr/bin/env bash
# Signs a package with the updater's minisign secret key and prints the update manifest that
# offers it, to be served at the updater's endpoint (…/downloads/linux/x86_64/latest.json).
#
# usage: scripts/update-manifest.sh PACKAGE.deb SECRET.key URL > latest.json
#   URL is where the package itself will be served (https). minisign asks for the key's
#   password unless the key has none. The signature is also left beside the package (.minisig).
set -euo pipefail

die() {
  echo "update-manifest: $*" >&2
  exit 1
}

(($# == 3)) || die "usage: update-manifest.sh PACKAGE.deb SECRET.key URL"
command -v minisign >/dev/null || "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/setup.sh" --program >&2
deb="$1" key="$2" url="$3"
[[ -r "$deb" ]] || die "cannot read $deb"
[[ -r "$key" ]] || die "cannot read $key"
# The URL goes into JSON as it is: https, and nothing that would need escaping.
[[ "$url" == https://?* && "$url" != *[[:space:][:cntrl:]\"\\]* ]] || die "the package URL must be a plain https URL"

version="$(dpkg-deb -f "$deb" Version)"
[[ "$version" =~ ^[0-9A-Za-z.+~-]+$ ]] || die "$deb has no usable version"
[[ "$(dpkg-deb -f "$deb" Package)" == halvek ]] || die "$deb is not the halvek package"

minisign -S -s "$key" -m "$deb" -x "$deb.minisig" -t "halvek $version $(basename "$deb")" >/dev/null
signature="$(base64 -w0 "$deb.minisig")"
printf '{"version":"%s","pub_date":"%s","platforms":{"linux-x86_64":{"url":"%s","signature":"%s"}}}\n' \
  "$version" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$url" "$signature"
