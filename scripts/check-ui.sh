#!/usr/bin/env bash
# The web interface's checks: ESLint (with the import zones between features and shared code) and
# Prettier's formatting, over ui/ as its configuration files set them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here/ui"
npm run --silent lint
npm run --silent format:check
