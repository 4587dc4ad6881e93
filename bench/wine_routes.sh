#!/usr/bin/env bash
# Drives every route at 16 connections against oxu_pyrel.exe under Wine and, right after each,
# against the Linux program that bench/run.sh started; prints one Markdown row per route.
# Run by bench/run.sh (OXU_BENCH_WINE=1) inside scripts/wine-session.sh on a virtual display:
#
#   wine_routes.sh EXE LINUX_BASE LINUX_TARGET SECONDS FOLDER
#
# The Windows program gets a fresh prefix (the session's), a port of 127.0.0.1 the system picks
# and a target file in FOLDER; the Linux program keeps its own (LINUX_TARGET).
set -euo pipefail

exe=$1 linux_base=$2 linux_target=$3 seconds=$4 folder=$5
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
# shellcheck source=bench/programs.sh
source "$root/bench/programs.sh"

# The Windows program, on a port of 127.0.0.1 the system picks.
trap end_with_programs EXIT
start_program "$folder/wine-program" "$exe" OXU_PYREL_KEEP_ALIVE=60
wine_base=http://127.0.0.1:$PORT

target=$folder/wine-target.txt
echo first >"$target"
windows_target=$(winepath -w "$target" 2>"$folder/winepath.err") || {
    echo "wine_routes: winepath failed: $(cat "$folder/winepath.err")" >&2
    exit 1
}
code=$(curl -s -o /dev/null -w '%{http_code}' --data-urlencode "location=$windows_target" "$wine_base/") ||
    true
[[ $code == 200 ]] || {
    echo "wine_routes: POST / under Wine answered $code" >&2
    cat "$folder/wine-program/out.log" "$folder/wine-program/err.log" >&2
    exit 1
}

# rate URL [METHOD [BODY]]: requests per second of one wrk run at 16 connections.
rate() {
    local url=$1
    shift
    local out
    out=$(wrk -t2 -c16 -d"${seconds}s" --timeout 10s -s "$root/bench/report.lua" "$url" -- "$@" 2>&1)
    sed -n 's/^OXU_RESULT .* rps=\([0-9.]*\) .* bad=\([0-9]*\).*/\1 \2/p' <<<"$out"
}

windows_body="location=$(jq -rn --arg v "$windows_target" '$v | @uri')"
rows=("GET /yo|/yo?name=bench|GET|" "GET /|/|GET|" "GET /favicon.ico|/favicon.ico|GET|"
    "POST /|/|POST|x")
for entry in "${rows[@]}"; do
    IFS='|' read -r name path method body <<<"$entry"
    if [[ -n $body ]]; then
        read -r wine_rps wine_bad <<<"$(rate "$wine_base$path" "$method" "$windows_body")"
        read -r linux_rps linux_bad <<<"$(rate "$linux_base$path" "$method" "location=$linux_target")"
    else
        read -r wine_rps wine_bad <<<"$(rate "$wine_base$path" "$method")"
        read -r linux_rps linux_bad <<<"$(rate "$linux_base$path" "$method")"
    fi
    awk -v n="$name" -v w="$wine_rps" -v l="$linux_rps" -v wb="$wine_bad" -v lb="$linux_bad" \
        'BEGIN { printf "| %s | %.0f | %.0f | %.2f | %d / %d |\n", n, l, w, (l > 0 ? w / l : 0), lb, wb }'
done
