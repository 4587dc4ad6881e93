#!/usr/bin/env bash
# What readers of the target see, and what whole replacement costs, for both `replace` settings:
#
#   bash bench/whole_text.sh
#
# 1. The reader test: the Linux program with replace = "in_place" and then "whole" takes text
#    drops at a fixed rate while bench/reader_probe.cpp reads the target as fast as it can, and
#    counts whole, empty, missing and other reads. With OXU_BENCH_WINE=1 the same against
#    oxu_pyrel.exe under Wine (bench/wine_reader.sh; needs bash scripts/test.sh windows_build).
# 2. GET /yo at 1 and 16 connections (wrk), "whole" and "in_place" one right after the other,
#    three rounds; the ratio is the sum of the "whole" rates over the sum of the "in_place" ones.
# 3. The file-work floor (bench/floor.cpp) of the drop both ways, at 1 and 16 threads.
#
# Settings (environment):
#   OXU_BENCH_SECONDS       length of each reader test (default 10)
#   OXU_BENCH_DROP_RATE     drops per second during the reader test (default 90)
#   OXU_BENCH_RATE_SECONDS  length of each wrk run and floor case (default 5)
#   OXU_BENCH_ROUNDS        rounds of the rate comparison (default 3)
#   OXU_BENCH_DIR           folder in which the throw-away homes are made (default $TMPDIR or /tmp)
#   OXU_BENCH_WINE          1: also the reader test against oxu_pyrel.exe under Wine
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
# shellcheck source=bench/programs.sh
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"

seconds=${OXU_BENCH_SECONDS:-10}
drop_rate=${OXU_BENCH_DROP_RATE:-90}
rate_seconds=${OXU_BENCH_RATE_SECONDS:-5}
rounds=${OXU_BENCH_ROUNDS:-3}
wine_run=${OXU_BENCH_WINE:-0}
build=$OXU_ROOT/build/release

command -v wrk >/dev/null && command -v jq >/dev/null && command -v curl >/dev/null ||
    die "needs wrk, jq and curl (bash bench/run.sh installs them)"
if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$OXU_ROOT/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >&2
fi
cmake --build "$build" -j2 --target oxu_pyrel oxu_floor oxu_reader_probe >&2
program=$build/oxu/app/oxu_pyrel

parent=${OXU_BENCH_DIR:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$parent/oxu-whole.XXXXXX")
cleanup() {
    set +e
    stop_programs
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

note() { printf '... %s\n' "$*" >&2; }

# start SETTING: starts the Linux program with replace = SETTING in a home of its own, its
# target there holding "first"; sets PORT, TARGET and PID.
start() {
    start_program "$work/$1" "$program" OXU_PYREL_REPLACE="$1"
    TARGET=$work/$1/target.txt
    set_target "$PORT" "$TARGET"
}

# reader_row BUILD SETTING LINE: one Markdown row from the probe's line.
reader_row() {
    local build_name=$1 setting=$2 line=$3
    local reads whole empty missing other drops failed
    read -r reads whole empty missing other drops failed <<<"$(sed 's/[a-z]*=//g' <<<"$line")"
    awk -v b="$build_name" -v s="$setting" -v r="$reads" -v w="$whole" -v e="$empty" \
        -v m="$missing" -v o="$other" -v d="$drops" -v f="$failed" 'BEGIN {
        printf "| %s | %s | %d | %d | %d (%.2f %%) | %d | %d | %d | %d |\n",
            b, s, d, r, e, (r > 0 ? 100 * e / r : 0), m, o, w, f }'
}

echo "| build | replace | drops | reads | empty | missing | other | whole | drops failed |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
declare -A port_of
for setting in in_place whole; do
    start "$setting"
    port_of[$setting]=$PORT
    note "reader test, Linux, $setting"
    line=$("$build/oxu_reader_probe" "$PORT" "$TARGET" "$drop_rate" "$seconds")
    reader_row Linux "$setting" "$line"
done

if [[ $wine_run == 1 ]]; then
    exe=$OXU_ROOT/build/windows/app/oxu_pyrel.exe
    [[ -f $exe ]] || die "no $exe: bash scripts/test.sh windows_build"
    note "reader test, oxu_pyrel.exe under Wine"
    mkdir -p "$work/wine"
    while read -r setting line; do
        reader_row Wine "$setting" "$line"
    done < <(xvfb-run -a -s "-screen 0 1280x1024x24" bash "$OXU_ROOT/scripts/wine-session.sh" \
        bash "$OXU_ROOT/bench/wine_reader.sh" "$exe" "$build/oxu_reader_probe" "$drop_rate" \
        "$seconds" "$work/wine")
fi

# rate PORT CONNECTIONS: requests per second of one wrk run of GET /yo.
rate() {
    local threads=2
    (($2 == 1)) && threads=1
    wrk -t"$threads" -c"$2" -d"${rate_seconds}s" --timeout 10s -s "$OXU_ROOT/bench/report.lua" \
        "http://127.0.0.1:$1/yo?name=bench" 2>&1 | sed -n 's/^OXU_RESULT .* rps=\([0-9.]*\) .*/\1/p'
}

echo
echo "| GET /yo, connections | whole requests/s (each round) | in_place requests/s (each round) | whole / in_place |"
echo "|---:|---|---|---:|"
for connections in 1 16; do
    whole_rates=() in_place_rates=()
    for _ in $(seq "$rounds"); do
        note "GET /yo at $connections connections, whole then in_place"
        whole_rates+=("$(rate "${port_of[whole]}" "$connections")")
        in_place_rates+=("$(rate "${port_of[in_place]}" "$connections")")
    done
    awk -v c="$connections" -v w="${whole_rates[*]}" -v p="${in_place_rates[*]}" 'BEGIN {
        n = split(w, ws, " "); split(p, ps, " "); sw = 0; sp = 0; lw = ""; lp = ""
        for (i = 1; i <= n; i++) { sw += ws[i]; sp += ps[i]
            lw = lw (i > 1 ? ", " : "") sprintf("%.0f", ws[i]); lp = lp (i > 1 ? ", " : "") sprintf("%.0f", ps[i]) }
        printf "| %d | %s | %s | %.2f |\n", c, lw, lp, (sp > 0 ? sw / sp : 0) }'
done

# The floor: the same store and file work both ways, one right after the other.
mkdir -p "$work/floor/tmp"
floor_rate() {
    (cd "$work/floor" && HOME=$work/floor TMPDIR=$work/floor/tmp "$build/oxu_floor" \
        --threads="$2" --seconds="$rate_seconds" --benchmark_filter="^$1/" \
        --benchmark_out="$work/floor.json" --benchmark_out_format=json \
        >/dev/null 2>"$work/floor.err") || {
        cat "$work/floor.err" >&2
        die "the floor benchmark failed"
    }
    jq -r '.benchmarks[0].wall_rps' "$work/floor.json"
}
echo
echo "| floor, threads | drop (whole) per s | drop_in_place per s | whole / in_place |"
echo "|---:|---:|---:|---:|"
for threads in 1 16; do
    note "floor at $threads threads"
    w=$(floor_rate drop "$threads")
    p=$(floor_rate drop_in_place "$threads")
    awk -v t="$threads" -v w="$w" -v p="$p" \
        'BEGIN { printf "| %d | %.0f | %.0f | %.2f |\n", t, w, p, (p > 0 ? w / p : 0) }'
done
