#!/bin/sh
# WebKitWebDriver starts the program, so the test cannot wait for it; this leaves the program's
# pid and, once it ends, its exit status where the test reads them.
# With HALVEK_TEST_DEBUGGER=gdb a program (not a script) runs under gdb: a fatal signal prints
# every thread's backtrace to stderr (the program forbids core files), and the status is the
# program's own.
if [ "${HALVEK_TEST_DEBUGGER-}" = gdb ] && command -v gdb >/dev/null &&
  [ "$(head -c 4 "$HALVEK_UNDER_TEST" | tail -c 3)" = ELF ]; then
  script="$(dirname "$0")/record_exit.gdb"
  gdb -q -batch -nx -x "$script" --args "$HALVEK_UNDER_TEST" "$@" 1>&2 &
else
  "$HALVEK_UNDER_TEST" "$@" &
fi
pid=$!
echo "$pid" > "$HALVEK_EXIT_FILE.pid"
wait "$pid"
status=$?
# A test that is done with the program may have removed the folder already.
{ echo "$status" > "$HALVEK_EXIT_FILE"; } 2>/dev/null || true
exit "$status"
