#!/usr/bin/env bash
# CTest's emulator for the Windows build: runs one program under Wine and passes its exit status
# on. It runs only inside scripts/wine-session.sh, so no test can touch a real Wine profile.
# Usage: wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail

if [[ ${OXU_WINE_SESSION:-} != 1 || -z ${WINEPREFIX:-} ]]; then
    echo "wine-run: run the Windows tests through scripts/wine-session.sh (a throw-away prefix)," \
        "e.g. xvfb-run -a bash scripts/wine-session.sh ctest --test-dir build/windows" >&2
    exit 2
fi

# The program's output goes through a file, not straight into CTest's pipe: a process that Wine
# starts for the program and that outlives it (on a loaded machine a console host was seen to
# stay behind a test's shell) inherits its output, and CTest waits for every writer of its pipe
# to close before it ends the test. It waited 45 minutes once. The file is shown as it grows,
# and in whole once the program has ended, whatever still holds it.
output=$(mktemp "${TMPDIR:-/tmp}/oxu-wine-run.XXXXXX")
trap 'rm -f "$output"' EXIT
wine "$@" >"$output" 2>&1 &
program=$!
trap 'kill "$program" 2>/dev/null' INT TERM
tail -n +1 -f -s 0.2 --pid="$program" "$output"
status=0
wait "$program" || status=$?
exit "$status"
