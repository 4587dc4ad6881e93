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
exec wine "$@"
