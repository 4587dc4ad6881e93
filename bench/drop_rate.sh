#!/usr/bin/env bash
# GET /yo of two builds side by side: starts both programs (each in a home of its own, its target
# a file there), then drives them in turn, A then B, at 1 and at 16 connections, for a number of
# rounds, so that whatever else the machine does falls on both alike. Prints each run's rate and,
# per connection count, the median rate of each build and B's ratio to A.
#
#   bash bench/drop_rate.sh OLD_PROGRAM NEW_PROGRAM
#   OXU_BENCH_ROUNDS   rounds (default 5)
#   OXU_BENCH_SECONDS  seconds per wrk run (default 5)
#   OXU_BENCH_A_ENV, OXU_BENCH_B_ENV  VARIABLE=VALUE words added to A's or B's environment,
#                      e.g. OXU_BENCH_B_ENV=OXU_PYREL_REPLACE=in_place
#
# Programs ending in .exe run under Wine; run the script inside scripts/wine-session.sh on a
# virtual display (xvfb-run -a bash scripts/wine-session.sh bash bench/drop_rate.sh A.exe B.exe).
# Both then share the prefix's settings, so both write B's target.
set -euo pipefail

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
# shellcheck source=bench/programs.sh
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"
rounds=${OXU_BENCH_ROUNDS:-5}
seconds=${OXU_BENCH_SECONDS:-5}
(($# == 2)) || die "usage: drop_rate.sh OLD_PROGRAM NEW_PROGRAM"
# Without wrk, bench/drop_load.py drives both programs (slower: compare its rates with its own).
load() {
    if command -v wrk >/dev/null; then
        wrk -t"$1" -c"$2" -d"${seconds}s" --timeout 10s "http://127.0.0.1:$3/yo?name=bench"
    else
        python3 "$(dirname "${BASH_SOURCE[0]}")/drop_load.py" "$3" "$2" "$seconds" "/yo?name=bench"
    fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/oxu-drop-rate.XXXXXX")
cleanup() {
    set +e
    stop_programs
    rm -rf "$work"
}
trap cleanup EXIT

# rate PORT CONNECTIONS PID: one wrk run of GET /yo; prints "<requests/s> <CPU µs/request>", the
# CPU being the program's (PID's) user and system time over the run.
rate() {
    local threads=2
    (($2 == 1)) && threads=1
    local before after out
    before=$(awk '{ print $14 + $15 }' "/proc/$3/stat")
    out=$(load "$threads" "$2" "$1")
    after=$(awk '{ print $14 + $15 }' "/proc/$3/stat")
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" '
        /^Requests\/sec:/ { printf "%s %.0f\n", $2, t * 1e6 / hz / ($2 * s) }' <<<"$out"
}

# shellcheck disable=SC2086  # the words of OXU_BENCH_*_ENV are separate variables
start_program "$work/a" "$1" ${OXU_BENCH_A_ENV:-}
port_a=$PORT pid_a=$PID
set_target "$port_a" "$work/a/target.txt"
# shellcheck disable=SC2086
start_program "$work/b" "$2" ${OXU_BENCH_B_ENV:-}
port_b=$PORT pid_b=$PID
set_target "$port_b" "$work/b/target.txt"
echo "A: $1 ${OXU_BENCH_A_ENV:+$OXU_BENCH_A_ENV }(port $port_a)"
echo "B: $2 ${OXU_BENCH_B_ENV:+$OXU_BENCH_B_ENV }(port $port_b)"
declare -A runs
for round in $(seq "$rounds"); do
    for c in 1 16; do
        read -r a cpu_a <<<"$(rate "$port_a" "$c" "$pid_a")"
        read -r b cpu_b <<<"$(rate "$port_b" "$c" "$pid_b")"
        runs[$c]+="$a $b "
        echo "round $round, $c connection(s): A $a/s ($cpu_a µs CPU/request), B $b/s ($cpu_b µs)"
    done
done
for c in 1 16; do
    # shellcheck disable=SC2086
    printf '%s\n' ${runs[$c]} | awk -v c="$c" '
        NR % 2 == 1 { a[++n] = $1 } NR % 2 == 0 { b[n] = $1 }
        function median(v, k,   i, j, t) {
            for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
        }
        END { ma = median(a, n); mb = median(b, n)
              printf "%d connection(s): median A %.0f/s, B %.0f/s, B/A %.3f\n", c, ma, mb, mb / ma }'
done
