#!/usr/bin/env bash
# Builds the web interface into ui/dist when its sources changed since the last build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ui="$here/ui"
[[ -f "$ui/package.json" ]] || exit 0
stamp="$ui/dist/.halvek-build"
if [[ -f "$stamp" ]] && [[ -z "$(find "$ui" -path "$ui/node_modules" -prune -o -path "$ui/dist" -prune -o -newer "$stamp" -type f -print -quit)" ]]; then
  exit 0
fi
echo "build-ui: building the interface"
(cd "$ui" && npm run build)
touch "$stamp"
