#!/usr/bin/env bash
# The fee receiver and the updater's settings reach only the sources that read them: no compile
# definition carries them (a change would rebuild the whole core), and only their readers
# include the generated headers that do.
#
# usage: tests/package/settings-scope.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$1"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if grep -Eq -- '-DHALVEK_(FEE_RECEIVER|UPDATER_ENDPOINT|UPDATER_PUBKEY)' "$build/compile_commands.json"; then
  fail "a compile command defines a build setting"
fi
readers() { (cd "$here" && grep -rl --include='*.cpp' --include='*.hpp' "#include \"$1\"" src tools tests bench | LC_ALL=C sort); }
[[ "$(readers halvek_fee_receiver.hpp)" == "src/domains/sol/types.cpp" ]] ||
  fail "the fee receiver's header is read by: $(readers halvek_fee_receiver.hpp | tr '\n' ' ')"
expected="src/app/context.cpp
src/app/context_test.cpp
src/platform/shell/plugins/updater_plugin.cpp"
[[ "$(readers halvek_updater_settings.hpp)" == "$expected" ]] ||
  fail "the updater settings' header is read by: $(readers halvek_updater_settings.hpp | tr '\n' ' ')"
for header in halvek_fee_receiver.hpp halvek_updater_settings.hpp; do
  [[ -f "$build/generated/$header" ]] || fail "$header was not generated"
done

((failures == 0)) || exit 1
echo "build settings in their readers only: ok"
