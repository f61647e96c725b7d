#!/usr/bin/env bash
# Lists the project's C++ files that clang-format (.clang-format) would change, and fails if any.
# Third-party code, node_modules, build trees and generated sources are not ours to format.
#
# usage: scripts/check-format.sh [--fix]
#   --fix   format those files in place instead
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

fix=0
case "${1-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: check-format.sh [--fix]" >&2 && exit 2 ;;
esac

clang_format="${CLANG_FORMAT:-clang-format-14}"
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format not found (scripts/setup.sh installs it)" >&2; exit 1; }

# Tracked and new files alike, so a file not yet added is checked too.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z --cached --others --exclude-standard -- "$@"; }
else
  list() { find . \( -name node_modules -o -name 'build*' -o -name .git \) -prune -o -type f -print0 | sed -z 's|^\./||'; }
fi
mapfile -d '' files < <(list '*.cpp' '*.hpp' '*.h' '*.cc' | grep -zvE '(^|/)(third_party|node_modules|generated|build[^/]*)/' |
  grep -zE '\.(cpp|hpp|h|cc)$' | sort -zu)
# A file deleted in the work tree but still in the index has nothing to check.
existing=()
for f in "${files[@]}"; do [[ -f "$f" ]] && existing+=("$f"); done

if ((fix)); then
  printf '%s\0' "${existing[@]}" | xargs -0 -r -n 16 -P 3 "$clang_format" -i
  exit 0
fi

mapfile -t differ < <(printf '%s\0' "${existing[@]}" |
  xargs -0 -r -n 1 -P 3 sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$clang_format" | sort)
if ((${#differ[@]})); then
  echo "check-format: ${#differ[@]} of ${#existing[@]} files differ from .clang-format (scripts/check-format.sh --fix formats them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check-format: ${#existing[@]} files formatted"
