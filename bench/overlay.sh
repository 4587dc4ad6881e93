#!/usr/bin/env bash
# The overlay's event stream: how soon a drop reaches 1, 100 and 1,000 open streams
# (oxu_overlay_probe: from writing GET /yo until the last stream has the event, median and 99th
# percentile; drops OXU_BENCH_GAP_MS apart, as a person or a device sends them, and back to back,
# where a stream writes once a frame), how soon a headless Chromium shows it
# (bench/overlay_pixels.mjs, the same two ways), what 100 idle
# streams do to the drop rate (the probe's kept-alive drops at 1 and 16 connections, with and
# without them, alternating),
# and what an open stream costs the program in memory (its resident size before and after 1,000
# streams are opened).
#
#   bash bench/overlay.sh
#   OXU_BENCH_ROUNDS       drops timed per stream count (default 300)
#   OXU_BENCH_SECONDS      seconds per drop rate run (default 5)
#   OXU_BENCH_RATE_ROUNDS  drop rate rounds (default 3)
#   OXU_BENCH_GAP_MS       the pause after a drop was seen before the next (default 20, more than
#                          one frame at 60 frames a second)
#   OXU_BENCH_PROGRAM   the program to measure instead of the Release build made here
#   OXU_BENCH_PROBE     the probe to use instead of the one built here
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
# shellcheck source=bench/programs.sh
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"

rounds=${OXU_BENCH_ROUNDS:-300}
gap=${OXU_BENCH_GAP_MS:-20}
seconds=${OXU_BENCH_SECONDS:-5}
build=$OXU_ROOT/build/release
command -v curl >/dev/null || die "needs curl"
if [[ -z ${OXU_BENCH_PROGRAM:-} || -z ${OXU_BENCH_PROBE:-} ]]; then
    if [[ ! -f $build/build.ninja ]]; then
        cmake -S "$OXU_ROOT/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >&2
    fi
    cmake --build "$build" -j2 --target oxu_pyrel oxu_overlay_probe >&2
fi
program=${OXU_BENCH_PROGRAM:-$build/oxu/app/oxu_pyrel}
probe=${OXU_BENCH_PROBE:-$build/oxu_overlay_probe}

work=$(mktemp -d "${TMPDIR:-/tmp}/oxu-overlay.XXXXXX")
holder=
cleanup() {
    set +e
    [[ -n $holder ]] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
    stop_programs
    rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 8192 2>/dev/null || true

start_program "$work/home" "$program"
pid=$PID port=$PORT
set_target "$port" "$work/home/target.txt"
echo "program: $program (port $port); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== drop to event, $rounds drops one after the other, $gap ms apart and back to back"
for streams in 1 100 1000; do
    "$probe" latency "$port" "$streams" "$rounds" "$gap"
    "$probe" latency "$port" "$streams" "$rounds" 0
done

echo "== memory: resident size with 1000 streams open"
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
before=$(rss "$pid")
mkfifo "$work/hold"
"$probe" hold "$port" 1000 <"$work/hold" >"$work/held" &
holder=$!
exec 9>"$work/hold"
until grep -q open "$work/held" 2>/dev/null; do sleep 0.1; done
sleep 1
after=$(rss "$pid")
exec 9>&-
wait "$holder"
holder=
echo "rss_before_kib $before rss_with_1000_kib $after per_stream_bytes $(((after - before) * 1024 / 1000))"

echo "== drop rate with 100 idle streams open, and without (${seconds} s a run)"
for round in $(seq "${OXU_BENCH_RATE_ROUNDS:-3}"); do
    for c in 1 16; do
        without=$("$probe" rate "$port" 0 "$c" "$seconds")
        with=$("$probe" rate "$port" 100 "$c" "$seconds")
        echo "round $round connections $c without $without with_100_streams $with ratio $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')"
    done
done

echo "== drop to pixels in headless Chromium"
if [[ -d $OXU_ROOT/tests/browser/node_modules/playwright-core ]]; then
    node "$OXU_ROOT/bench/overlay_pixels.mjs" "$port" "$rounds" "$gap"
    node "$OXU_ROOT/bench/overlay_pixels.mjs" "$port" "$rounds" 0
else
    echo "skipped: no playwright-core in tests/browser/node_modules (bash tests/browser/run.sh installs it)"
fi
