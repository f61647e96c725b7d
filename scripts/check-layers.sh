#!/usr/bin/env bash
# Checks the C++ tree's layers by its includes, and fails naming each file that crosses one:
#   - src/platform includes nothing from lib, app, error, session, schema or domains;
#   - only the domains' api.cpp files, the command table and the session itself include the
#     session (everything below the command bodies is handed what it needs);
#   - a domain's db files include no manager;
#   - above the platform, events go out only through OperationFrame (no `->emit(` of their own).
# Tests are left out: they may build whatever they check. HALVEK_SRC_DIR checks another tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "${HALVEK_SRC_DIR:-$here/src}"

faults=()
check() {  # check RULE PATTERN FILE...: no FILE may include what PATTERN matches
  local rule="$1" pattern="$2"
  shift 2
  local f
  for f in "$@"; do
    [[ "$f" == *_test.cpp || ! -f "$f" ]] && continue
    if grep -qE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$pattern" "$f"; then
      faults+=("src/$f: $rule")
    fi
  done
}

shopt -s globstar nullglob
check "platform includes a layer above it" '(lib|app|error|session|schema|domains)/' platform/**/*.cpp platform/**/*.hpp

session_users=()
for f in **/*.cpp **/*.hpp; do
  case "$f" in
    domains/*/api.cpp | lib/command_table.cpp | session/*) ;;
    *) session_users+=("$f") ;;
  esac
done
check "only api.cpp files and the command table name the session" 'session/' "${session_users[@]}"

check "a db file includes a manager" 'domains/[a-z_]+/manager' domains/*/db.cpp domains/*/db.hpp domains/*/*_db.cpp domains/*/*_db.hpp

for f in lib/**/*.cpp app/**/*.cpp session/**/*.cpp domains/**/*.cpp; do
  [[ "$f" == *_test.cpp ]] && continue
  if grep -qE -- '->emit\(' "$f"; then faults+=("src/$f: an event sent around OperationFrame"); fi
done

if ((${#faults[@]})); then
  echo "check-layers: ${#faults[@]} includes cross a layer:" >&2
  printf '  %s\n' "${faults[@]}" >&2
  exit 1
fi
echo "check-layers: the includes keep their layers"
