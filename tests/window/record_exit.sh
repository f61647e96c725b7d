#!/bin/sh
# WebKitWebDriver starts the program, so the test cannot wait for it; this leaves the program's
# pid and, once it ends, its exit status where the test reads them.
"$HALVEK_UNDER_TEST" "$@" &
pid=$!
echo "$pid" > "$HALVEK_EXIT_FILE.pid"
wait "$pid"
status=$?
# A test that is done with the program may have removed the folder already.
{ echo "$status" > "$HALVEK_EXIT_FILE"; } 2>/dev/null || true
exit "$status"
