#!/usr/bin/env bash
# Runs one command (usually ctest of the Windows build) against a fresh, throw-away Wine prefix:
# the prefix is made and initialised once, its wineserver is stopped before and after, and the
# prefix is removed at the end. Run it on a display, e.g. inside one `xvfb-run -a`: a wineserver
# started without a display cannot create windows later.
# Usage: wine-session.sh COMMAND [ARGS...]
set -euo pipefail

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/oxu-wine.XXXXXX")
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask on screen and wait for ever.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export OXU_WINE_SESSION=1

cleanup() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

wineserver -k 2>/dev/null || true
start=$SECONDS
if ! wineboot -i >"$WINEPREFIX.boot.log" 2>&1 || ! wineserver -w; then
    cat "$WINEPREFIX.boot.log" >&2
    rm -f "$WINEPREFIX.boot.log"
    echo "wine-session: initialising the prefix failed" >&2
    exit 1
fi
rm -f "$WINEPREFIX.boot.log"
echo "wine-session: prefix $WINEPREFIX ready in $((SECONDS - start)) s"

"$@"
