#!/usr/bin/env bash
# The reader test against oxu_pyrel.exe under Wine, for replace = "in_place" and then "whole":
# the Windows program writes a target in FOLDER while the Linux reader probe reads it. Run by
# bench/whole_text.sh (OXU_BENCH_WINE=1) inside scripts/wine-session.sh on a virtual display:
#
#   wine_reader.sh EXE PROBE RATE SECONDS FOLDER
#
# Prints one line per setting: the setting, then the probe's line.
set -euo pipefail

exe=$1 probe=$2 rate=$3 seconds=$4 folder=$5
wine_pid=
stop_program() {
    if [[ -n $wine_pid ]]; then
        kill "$wine_pid" 2>/dev/null || true
        wait "$wine_pid" 2>/dev/null || true
    fi
    wine_pid=
}
trap 'status=$?; stop_program; exit $status' EXIT

for setting in in_place whole; do
    log=$folder/wine-$setting.log
    env OXU_PYREL_ADDRESS=127.0.0.1 OXU_PYREL_PORT=0 OXU_PYREL_LOG=critical \
        OXU_PYREL_REPLACE="$setting" wine "$exe" >"$log" 2>&1 </dev/null &
    wine_pid=$!
    base=
    for _ in $(seq 600); do
        base=$(tr -d '\r' <"$log" | sed -n 's/^Serving at \(http:.*\)$/\1/p')
        [[ -n $base ]] && curl -s -o /dev/null "$base/favicon.ico" && break
        base=
        kill -0 "$wine_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n $base ]] || {
        echo "wine_reader: oxu_pyrel.exe did not answer within a minute" >&2
        exit 1
    }
    target=$folder/target-$setting.txt
    echo first >"$target"
    windows_target=$(winepath -w "$target")
    code=$(curl -s -o /dev/null -w '%{http_code}' --data-urlencode "location=$windows_target" \
        "$base/") || true
    [[ $code == 200 ]] || {
        echo "wine_reader: POST / under Wine answered $code" >&2
        exit 1
    }
    echo "$setting $("$probe" "${base##*:}" "$target" "$rate" "$seconds")"
    stop_program
done
