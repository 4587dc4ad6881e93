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

# On a loaded machine wineboot now and then gives up half-way (a helper program it starts is
# "not found" while the prefix is still being filled). A second try in an empty prefix has always
# worked, so try up to three times before calling the session failed.
init_prefix() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    find "$WINEPREFIX" -mindepth 1 -delete
    wineboot -i >"$WINEPREFIX.boot.log" 2>&1 && wineserver -w
}
start=$SECONDS
for attempt in 1 2 3; do
    if init_prefix; then
        break
    fi
    cat "$WINEPREFIX.boot.log" >&2
    if ((attempt == 3)); then
        rm -f "$WINEPREFIX.boot.log"
        echo "wine-session: initialising the prefix failed $attempt times" >&2
        exit 1
    fi
    echo "wine-session: initialising the prefix failed (try $attempt); trying again" >&2
done
rm -f "$WINEPREFIX.boot.log"
echo "wine-session: prefix $WINEPREFIX ready in $((SECONDS - start)) s" >&2

"$@"
