#!/usr/bin/env bash
# The reader test against oxu_pyrel.exe under Wine, for replace = "in_place" and then "whole":
# the Windows program writes a target in FOLDER while the Linux reader probe reads it. Run by
# bench/whole_text.sh (OXU_BENCH_WINE=1) inside scripts/wine-session.sh on a virtual display:
#
#   wine_reader.sh EXE PROBE RATE SECONDS FOLDER
#
# Prints one line per setting: the setting, then the probe's line.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
# shellcheck source=bench/programs.sh
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"

exe=$1 probe=$2 rate=$3 seconds=$4 folder=$5
trap end_with_programs EXIT

for setting in in_place whole; do
    start_program "$folder/$setting" "$exe" OXU_PYREL_REPLACE="$setting"
    base=http://127.0.0.1:$PORT
    target=$folder/target-$setting.txt
    echo first >"$target"
    windows_target=$(winepath -w "$target")
    code=$(curl -s -o /dev/null -w '%{http_code}' --data-urlencode "location=$windows_target" \
        "$base/") || true
    [[ $code == 200 ]] || {
        echo "wine_reader: POST / under Wine answered $code" >&2
        exit 1
    }
    echo "$setting $("$probe" "$PORT" "$target" "$rate" "$seconds")"
    stop_programs
done
