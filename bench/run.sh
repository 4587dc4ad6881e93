#!/usr/bin/env bash
# Measures the program against its floor and prints a Markdown table.
#
#   bash bench/run.sh
#
# Builds a Release (-O2) program and the bench helpers in build/release, starts the program on a
# free loopback port with a throw-away home and drives each route with wrk at 1, 16 and 256
# connections; right before each wrk run, the floor of that route (bench/floor.cpp: the store
# and file work of one request, no HTTP) runs with as many threads, and right after it the HTTP
# floor (bench/http_floor.cpp: the same work behind the thinnest server) is driven like the
# program. Also: system calls per request on one kept-alive connection (strace), /yo with many
# idle keep-alive connections held open, resident memory, time to the first answered request,
# binary sizes, and with OXU_BENCH_WINE=1 the routes against oxu_pyrel.exe under Wine. Everything
# it starts is stopped, and its folder removed, when it ends.
#
# Settings (environment):
#   OXU_BENCH_SECONDS   length of each wrk run and least time of each floor case (default 5)
#   OXU_BENCH_IDLE      idle keep-alive connections to hold (default 10000)
#   OXU_BENCH_DIR       folder in which the throw-away home is made (default $TMPDIR or /tmp);
#                       its file system is the one the floor and the program write to
#   OXU_BENCH_STARTS    program starts timed (default 20)
#   OXU_BENCH_PROGRAM   measure this program instead of the one built here (to compare builds;
#                       the floors are always this tree's)
#   OXU_BENCH_CALLS     requests on one connection over which system calls are counted (default 400)
#   OXU_BENCH_WINE      1: also drive every route at 16 connections against oxu_pyrel.exe under
#                       Wine and this Linux program, one right after the other (needs the Windows
#                       build: bash scripts/test.sh windows_build)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
# shellcheck source=bench/programs.sh
source "$(dirname "${BASH_SOURCE[0]}")/programs.sh"

seconds=${OXU_BENCH_SECONDS:-5}
idle=${OXU_BENCH_IDLE:-10000}
starts=${OXU_BENCH_STARTS:-20}
calls=${OXU_BENCH_CALLS:-400}
wine_run=${OXU_BENCH_WINE:-0}
build=$OXU_ROOT/build/release
levels=(1 16 256)

# ---------------------------------------------------------------- packages and build
bench_packages="wrk libbenchmark-dev curl jq strace"
missing=()
for pkg in $bench_packages; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null) == installed ]] ||
        missing+=("$pkg")
done
install_packages linux_build >&2
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}" >&2
    ((EUID == 0)) || die "installing packages needs root: ${missing[*]}"
    apt-get update -qq </dev/null >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >&2
fi

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$OXU_ROOT/bench" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >&2
fi
cmake --build "$build" -j2 --target oxu_pyrel oxu_floor oxu_http_floor oxu_round_trip \
    oxu_idle_holder oxu_start_probe >&2
program=${OXU_BENCH_PROGRAM:-$build/oxu/app/oxu_pyrel}
[[ -x $program ]] || die "no program at $program"

# ---------------------------------------------------------------- clean-up
parent=${OXU_BENCH_DIR:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$parent/oxu-bench.XXXXXX")
server_pid=
holder_pid=
http_floor_pid=
wine_pid=
cleanup() {
    set +e # a process that is already gone is no reason to keep the folder
    exec 4>&-
    [[ -n $http_floor_pid ]] && kill "$http_floor_pid" 2>/dev/null && wait "$http_floor_pid" 2>/dev/null
    [[ -n $wine_pid ]] && kill "$wine_pid" 2>/dev/null && wait "$wine_pid" 2>/dev/null
    [[ -n $holder_pid ]] && kill "$holder_pid" 2>/dev/null && wait "$holder_pid" 2>/dev/null
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every idle connection is a descriptor in the holder and one in the program.
want=$((idle + 4096))
if [[ $(ulimit -Hn) != unlimited ]] && (($(ulimit -Hn) < want)); then
    ulimit -Hn "$want" 2>/dev/null || true
fi
hard=$(ulimit -Hn)
[[ $hard == unlimited ]] && hard=$want
ulimit -n "$hard" 2>/dev/null || true
if (($(ulimit -n) < idle + 1024)); then
    idle=$(($(ulimit -n) - 1024))
    echo "note: open-file limit $(ulimit -n); holding $idle idle connections" >&2
fi

note() { printf '... %s\n' "$*" >&2; }

# ---------------------------------------------------------------- the floor
# Each floor case runs right before the wrk run it is compared with, so that both meet the
# same machine: other work on it moves both figures together.
mkdir -p "$work/floor/tmp"
# floor CASE THREADS [PAUSE_US]: runs one case (with PAUSE_US, sleeping that long before each
# iteration and timing the work alone); prints "RATE CPU" (all threads together, per second; the
# process's processor time per iteration in microseconds) or "failed: MESSAGE".
floor() {
    (cd "$work/floor" && HOME=$work/floor TMPDIR=$work/floor/tmp "$build/oxu_floor" \
        --threads="$2" --seconds="$seconds" --pause_us="${3:-0}" --benchmark_filter="^$1/" \
        --benchmark_out="$work/floor.json" --benchmark_out_format=json \
        >/dev/null 2>"$work/floor.err") || {
        cat "$work/floor.err" >&2
        die "the floor benchmark failed"
    }
    jq -r '.benchmarks[0] | if .error_occurred then "failed: \(.error_message)"
           else "\(.wall_rps) \(.cpu_us)" end' "$work/floor.json"
}

# ---------------------------------------------------------------- the program
home=$work/server
# Its standard output goes to /dev/null, like the floor's: the settings page writes the file's
# text and a line per view, and a pipe read by another process would add a wake-up to every
# view. The port it bound is read from the system's table of listening sockets instead.
# Launched in its home so that no configuration file of the tree is found. Idle connections stay
# open 15 minutes (the default is 5 s): setting up the 10,000 held ones takes 15 s or more, and
# they must all still be open, and idle, while /yo is measured beside them.
start_program "$home" "$program" OXU_PYREL_KEEP_ALIVE=900
server_pid=$PID
port=$PORT
base=http://127.0.0.1:$port
note "program $server_pid on $base"

# The HTTP floor, in the floor's home, one event loop per core.
(cd "$work/floor" && exec env HOME="$work/floor" TMPDIR="$work/floor/tmp" "$build/oxu_http_floor" \
    "$(nproc)" >/dev/null 2>"$work/http_floor.err" </dev/null) &
http_floor_pid=$!
http_port=$(wait_for_port "$http_floor_pid" "$work/http_floor.err" "the HTTP floor") || exit 1
http_base=http://127.0.0.1:$http_port
note "HTTP floor $http_floor_pid on $http_base"

# status_kib FIELD: a /proc status field of the program, in KiB.
status_kib() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$server_pid/status"; }
rss_idle=$(status_kib VmRSS)

target=$home/target.txt
echo first >"$target"
code=$(curl -s -o /dev/null -w '%{http_code}' --data "location=$target" "$base/")
[[ $code == 200 ]] || die "POST / answered $code"

# cpu_ticks [PID]: the user and system time so far of the program (or PID), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/${1:-$server_pid}/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# drive NAME CONNECTIONS PATH [METHOD [BODY]]: one wrk run against the program (or, with
# TARGET_BASE and TARGET_PID set, against that server); prints "rps p50 p99 p999 bad cpu" where
# cpu is the server's processor time per request in microseconds.
drive() {
    local name=$1 connections=$2 path=$3
    shift 3
    local threads=2
    ((connections == 1)) && threads=1
    local url_base=${TARGET_BASE:-$base} pid=${TARGET_PID:-$server_pid}
    local out before after
    before=$(cpu_ticks "$pid")
    out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 10s \
        -s "$OXU_ROOT/bench/report.lua" "$url_base$path" -- "$@" 2>&1) ||
        die "wrk failed on $name: $out"
    after=$(cpu_ticks "$pid")
    local line
    line=$(grep '^OXU_RESULT ' <<<"$out") || die "no result from wrk on $name: $out"
    local rps p50 p99 p999 bad
    rps=$(sed 's/.* rps=\([0-9.]*\).*/\1/' <<<"$line")
    p50=$(sed 's/.* p50=\([0-9]*\).*/\1/' <<<"$line")
    p99=$(sed 's/.* p99=\([0-9]*\).*/\1/' <<<"$line")
    p999=$(sed 's/.* p999=\([0-9]*\).*/\1/' <<<"$line")
    bad=$(sed 's/.* bad=\([0-9]*\).*/\1/' <<<"$line")
    local requests cpu
    requests=$(sed 's/.*requests=\([0-9]*\).*/\1/' <<<"$line")
    cpu=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v n="$requests" \
        'BEGIN { if (n > 0) printf "%.0f", t * 1e6 / hz / n; else print "-" }')
    echo "$rps $p50 $p99 $p999 $bad $cpu"
}

# Requests already read when wrk stops are still served (a POST / run leaves seconds of them):
# waits, within bounds, until a lone icon request is answered quickly again.
settle() {
    local took
    for _ in $(seq 60); do
        took=$(curl -s -o /dev/null -w '%{time_total}' "$base/favicon.ico") || took=9
        awk -v t="$took" 'BEGIN { exit !(t < 0.1) }' && return 0
        sleep 0.5
    done
    note "the program still answers slowly after 30 s"
}

# count_calls PID URL METHOD [BODY]: the system calls of PID (all its threads, strace -c) while
# curl sends $calls requests one after the other on one kept-alive connection; prints the calls
# per request and, after it, the five most frequent with their count per request.
count_calls() {
    local pid=$1 url=$2 method=$3 body=${4:-}
    local config=$work/calls.curl
    : >"$config"
    for _ in $(seq "$calls"); do
        printf 'url = "%s"\noutput = /dev/null\n' "$url" >>"$config"
    done
    local tids
    tids=$(ls "/proc/$pid/task" | paste -sd, -)
    strace -c -f -p "$tids" -o "$work/calls.txt" 2>"$work/calls.err" &
    local strace_pid=$!
    local want
    want=$(tr ',' '\n' <<<"$tids" | wc -l)
    for _ in $(seq 100); do
        (($(grep -c 'attached' "$work/calls.err" 2>/dev/null || true) >= want)) && break
        sleep 0.05
    done
    local args=(-s --config "$config")
    [[ $method == POST ]] && args+=(--data "$body")
    curl "${args[@]}" || die "curl failed while counting system calls on $url"
    sleep 0.2
    kill -INT "$strace_pid"
    wait "$strace_pid" || true
    awk -v n="$calls" '/^-/ { part++; next } part == 1 && NF >= 5 { total += $4; count[$NF] += $4 }
        END { printf "%.1f", total / n; k = 0
              while (k < 5) { best = ""; for (c in count) if (best == "" || count[c] > count[best]) best = c
                  if (best == "") break; printf " %s=%.2f", best, count[best] / n; delete count[best]; k++ } }' \
        "$work/calls.txt"
}

routes=("GET /yo|/yo?name=bench|drop|GET"
    "GET /|/|page|GET"
    "GET /favicon.ico|/favicon.ico|icon|GET"
    "POST /|/|post|POST|location=$target")

ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }'; }

# round_trip: the bare loopback round trip in microseconds (bench/round_trip.cpp).
round_trip() {
    "$build/oxu_round_trip" 2 | sed -n 's/^round_trip_us //p'
}

rows=()
bound_rows=()
call_rows=()
declare -A route_rps floor_rate http_rate route_cpu
for entry in "${routes[@]}"; do
    IFS='|' read -r name path floor_case method body <<<"$entry"
    for c in "${levels[@]}"; do
        settle
        note "floor $floor_case, $c threads"
        floor_text=$(floor "$floor_case" "$c")
        rtt=
        paused=
        if ((c == 1)); then
            rtt=$(round_trip)
            paused=$(floor "$floor_case" 1 "$(printf '%.0f' "$rtt")")
            note "bare loopback round trip: $rtt µs; floor after a pause that long: $paused"
        fi
        note "$name, $c connections"
        if [[ -n ${body:-} ]]; then
            result=$(drive "$name" "$c" "$path" "$method" "$body")
        else
            result=$(drive "$name" "$c" "$path" "$method")
        fi
        note "$name, $c connections: $result; floor: $floor_text"
        note "HTTP floor: $name, $c connections"
        if [[ -n ${body:-} ]]; then
            http_result=$(TARGET_BASE=$http_base TARGET_PID=$http_floor_pid drive "$name" "$c" "$path" "$method" "$body")
        else
            http_result=$(TARGET_BASE=$http_base TARGET_PID=$http_floor_pid drive "$name" "$c" "$path" "$method")
        fi
        note "HTTP floor: $name, $c connections: $http_result"
        read -r rps p50 p99 p999 bad cpu <<<"$result"
        read -r http_rps _ _ _ http_bad http_cpu <<<"$http_result"
        ((http_bad == 0)) || note "the HTTP floor had $http_bad errors on $name"
        rate=0
        floor_cpu=-
        if [[ $floor_text != failed:* ]]; then
            read -r rate floor_cpu <<<"$floor_text"
            floor_text=$(printf '%.0f' "$rate")
            floor_cpu=$(printf '%.0f' "$floor_cpu")
        fi
        route_rps[$name,$c]=$rps
        floor_rate[$name,$c]=$rate
        http_rate[$name,$c]=$http_rps
        route_cpu[$name,$c]=$cpu
        rows+=("| $name | $c | $(printf '%.0f' "$rps") | $floor_text | $(ratio "$rps" "$rate") | $(printf '%.0f' "$http_rps") | $(ratio "$rps" "$http_rps") | $(ms "$p50") | $(ms "$p99") | $(ms "$p999") | $cpu | $http_cpu | $floor_cpu | $bad |")
        if [[ -n $rtt && $paused != failed:* ]] && awk -v r="$rate" 'BEGIN { exit !(r + 0 > 0) }'; then
            # At one connection requests follow one another, with a round trip between them:
            # the best any server can do is the work's time after such a pause plus the round trip.
            bound_rows+=("$(awk -v name="$name" -v r="$rate" -v p="${paused%% *}" -v t="$rtt" \
                -v got="$rps" 'BEGIN { us = 1e6 / r; after = 1e6 / p; best = us / (after + t)
                printf "| %s | %.0f | %.0f | %.1f | %.2f | %.2f | %.2f |", name, us, after, t,
                    best, got / r, got / r / best }')")
        fi
    done
    settle
    note "system calls, $name, $calls requests on one connection"
    program_calls=$(count_calls "$server_pid" "$base$path" "$method" "${body:-}")
    http_calls=$(count_calls "$http_floor_pid" "$http_base$path" "$method" "${body:-}")
    call_rows+=("| $name | ${program_calls%% *} | ${http_calls%% *} | ${program_calls#* } | ${http_calls#* } |")
done
rss_load=$(status_kib VmRSS)
hwm_load=$(status_kib VmHWM)

# ---------------------------------------------------------------- idle connections
note "GET /yo, 16 connections, without and then with $idle idle connections"
settle
result=$(drive "GET /yo" 16 "/yo?name=bench")
read -r rps_quiet _ p99_quiet p999_quiet bad_quiet _ <<<"$result"
note "without: $result"
mkfifo "$work/holder.in"
"$build/oxu_idle_holder" "$port" "$idle" 300 <"$work/holder.in" >"$work/holder.out" 2>&1 &
holder_pid=$!
exec 4>"$work/holder.in"
held=
for _ in $(seq 1200); do
    held=$(sed -n 's/^held //p' "$work/holder.out")
    [[ -n $held ]] && break
    kill -0 "$holder_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -n $held ]] || die "the idle connections were not set up: $(cat "$work/holder.out")"
rss_idle_held=$(status_kib VmRSS)
settle
result=$(drive "GET /yo" 16 "/yo?name=bench")
read -r rps_held _ p99_held p999_held bad_held _ <<<"$result"
note "with: $result"
echo >&4
exec 4>&-
wait "$holder_pid" || true # its verdict is the "alive" line read below
holder_pid=
alive=$(sed -n 's/^alive //p' "$work/holder.out")
hwm_all=$(status_kib VmHWM)

# ---------------------------------------------------------------- start-up
note "start-up, $starts runs"
"$build/oxu_start_probe" "$program" "$work/start" "$starts" >"$work/start.out" ||
    die "start-up probe failed: $(cat "$work/start.out")"
start_stats=$(sed -n 's/^run [0-9]*: \([0-9.]*\) ms/\1/p' "$work/start.out" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%.1f %.1f %.1f", v[1], v[int((NR + 1) / 2)], v[NR] }')
read -r start_min start_median start_max <<<"$start_stats"
start_first=$(sed -n 's/^run 1: \([0-9.]*\) ms/\1/p' "$work/start.out")

# ---------------------------------------------------------------- sizes
size_line() {
    local file=$1 strip=$2
    if [[ -f $file ]]; then
        local stripped
        stripped=$(mktemp "$work/strip.XXXXXX")
        "$strip" -o "$stripped" "$file" 2>/dev/null || cp "$file" "$stripped"
        echo "$(stat -c %s "$file") $(stat -c %s "$stripped")"
    fi
}
read -r linux_size linux_stripped <<<"$(size_line "$program" strip)"
exe=
for candidate in "$OXU_ROOT/build/windows/app/oxu_pyrel.exe" \
    "$OXU_ROOT/build/windows-release/app/oxu_pyrel.exe"; do
    [[ -f $candidate ]] && exe=$candidate && break
done
exe_sizes=
[[ -n $exe ]] && exe_sizes=$(size_line "$exe" x86_64-w64-mingw32-strip)

# ---------------------------------------------------------------- Windows program under Wine
wine_rows=
if [[ $wine_run == 1 ]]; then
    [[ -n $exe ]] || die "OXU_BENCH_WINE=1 needs the Windows build (bash scripts/test.sh windows_build)"
    note "GET /yo, GET /, the icon and POST / at 16 connections under Wine and on Linux"
    settle
    # A failure here loses only these rows: the rest of the run is still reported.
    if xvfb-run -a -s "-screen 0 1280x1024x24" bash "$OXU_ROOT/scripts/wine-session.sh" \
        bash "$OXU_ROOT/bench/wine_routes.sh" "$exe" "$base" "$target" "$seconds" "$work" \
        >"$work/wine.out" 2>&1; then
        wine_rows=$(grep '^| ' "$work/wine.out") || true
    fi
    if [[ -z $wine_rows ]]; then
        note "the run under Wine failed: $(tail -5 "$work/wine.out" | tr '\n' ' ')"
        wine_rows="| (the run under Wine failed: $(grep -m1 'wine_routes:' "$work/wine.out" || echo 'see the messages above')) | | | | |"
    fi
fi

# ---------------------------------------------------------------- report
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
verdict() { [[ $1 == 1 ]] && echo met || echo MISSED; }
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)

echo
echo "Machine: $(nproc) cores, $cpu, Linux $(uname -r); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
echo "Each wrk run ${seconds} s (wrk: 1 thread for 1 connection, else 2), right after its floor case (${seconds} s least; rate = all threads' iterations over the wall time)."
echo "Files on $(df --output=fstype "$work" | tail -1) ($(df --output=target "$work" | tail -1))."
echo
echo "Floor: the store and file work alone; HTTP floor: that work behind the thinnest server (bench/http_floor.cpp), driven by the same wrk right after the program."
echo
echo "| route | connections | requests/s | floor/s | ratio | HTTP floor/s | HTTP floor ratio | p50 ms | p99 ms | p99.9 ms | CPU µs/request | HTTP floor CPU µs | floor CPU µs | errors |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
echo
echo "System calls per request (strace -c over $calls requests on one kept-alive connection, all threads; connection set-up included), with the five most frequent:"
echo
echo "| route | program | HTTP floor | program's most frequent | HTTP floor's most frequent |"
echo "|---|---:|---:|---|---|"
printf '%s\n' "${call_rows[@]}"
echo
echo "At one connection each request waits for the one before. Measured right before each such run: a bare loopback round trip (two threads, blocking sockets, no work) and the floor's work when each iteration first sleeps that long. Their sum bounds the ratio any server could reach:"
echo
echo "| route, 1 connection | floor µs/request | floor µs after a pause | bare round trip µs | best possible ratio | ratio | share of the best |"
echo "|---|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${bound_rows[@]}"
echo
echo "| measure | value |"
echo "|---|---|"
echo "| GET /yo p99 (p99.9), 16 connections, no idle connections | $(ms "$p99_quiet") ms ($(ms "$p999_quiet") ms), $(printf '%.0f' "$rps_quiet") requests/s, $bad_quiet errors |"
echo "| GET /yo p99 (p99.9), 16 connections, $held idle keep-alive connections held | $(ms "$p99_held") ms ($(ms "$p999_held") ms), $(printf '%.0f' "$rps_held") requests/s, $bad_held errors |"
echo "| idle connections still answered after the run | $alive |"
echo "| resident memory, idle after start (VmRSS) | $(mib "$rss_idle") |"
echo "| resident memory after the route runs (VmRSS / peak VmHWM) | $(mib "$rss_load") / $(mib "$hwm_load") |"
echo "| resident memory with the idle connections held (VmRSS / peak VmHWM) | $(mib "$rss_idle_held") / $(mib "$hwm_all") |"
echo "| start to first answered GET /yo, $starts starts (min / median / max) | $start_min / $start_median / $start_max ms (first start, new database: $start_first ms) |"
echo "| Linux binary (stripped) | $linux_size bytes ($linux_stripped) |"
if [[ -n $exe_sizes ]]; then
    read -r exe_size exe_stripped <<<"$exe_sizes"
    echo "| oxu_pyrel.exe (stripped), ${exe#"$OXU_ROOT"/} | $exe_size bytes ($exe_stripped) |"
else
    echo "| oxu_pyrel.exe | not built (build/windows or build/windows-release) |"
fi
if [[ -n $wine_rows ]]; then
    echo
    echo "The same routes at 16 connections against oxu_pyrel.exe under Wine (a fresh prefix, Wine $(wine --version 2>/dev/null)) and the Linux program, one right after the other:"
    echo
    echo "| route | Linux requests/s | Wine requests/s | Wine ratio | errors (Linux / Wine) |"
    echo "|---|---:|---:|---:|---|"
    echo "$wine_rows"
fi
echo
yo_ok=1 page_ok=1
for c in "${levels[@]}"; do
    awk -v r="${route_rps[GET /yo,$c]}" -v f="${floor_rate[GET /yo,$c]}" 'BEGIN { exit !(r >= 0.85 * f) }' || yo_ok=0
    awk -v r="${route_rps[GET /,$c]}" -v f="${floor_rate[GET /,$c]}" 'BEGIN { exit !(r >= 0.85 * f) }' || page_ok=0
done
idle_ok=0
# Judged on the latencies alone: how many held connections answered the holder's last request
# in time is shown above; with 10,000 icons under way at once that depends on the kernel's TCP
# memory limit (bench/README.md) as much as on the program.
awk -v a="$p99_held" -v b="$p99_quiet" 'BEGIN { exit !(a <= 1.5 * b) }' && idle_ok=1
mem_ok=0
((rss_idle < 8192 && hwm_load < 40960)) && mem_ok=1
start_ok=0
awk -v m="$start_median" 'BEGIN { exit !(m <= 50) }' && start_ok=1
echo "Goals: /yo >= 0.85 of floor: $(verdict $yo_ok); GET / >= 0.85 of floor: $(verdict $page_ok);" \
    "idle p99 <= 1.5x: $(verdict $idle_ok); memory < 8 / 40 MiB: $(verdict $mem_ok);" \
    "first answer <= 50 ms (median): $(verdict $start_ok)."
http_ok=1
for entry in "${routes[@]}"; do
    IFS='|' read -r name _ <<<"$entry"
    for c in 16 256; do
        awk -v r="${route_rps[$name,$c]}" -v f="${http_rate[$name,$c]}" 'BEGIN { exit !(r >= 0.85 * f) }' || http_ok=0
    done
done
page16_ok=0
awk -v r="${route_rps[GET /,16]}" -v f="${floor_rate[GET /,16]}" 'BEGIN { exit !(r >= 0.6 * f) }' && page16_ok=1
yo16_ok=0
awk -v r="${route_rps[GET /yo,16]}" -v f="${floor_rate[GET /yo,16]}" 'BEGIN { exit !(r >= 0.9 * f) }' && yo16_ok=1
icon_cpu_ok=0
awk -v c="${route_cpu[GET /favicon.ico,16]}" 'BEGIN { exit !(c + 0 > 0 && c <= 49) }' && icon_cpu_ok=1
icon_peak_ok=0
((hwm_all < 65536)) && icon_peak_ok=1
echo "Goals of the HTTP path: every route at 16 and 256 connections >= 0.85 of the HTTP floor: $(verdict $http_ok);" \
    "GET / >= 0.6 of the floor at 16: $(verdict $page16_ok); GET /yo >= 0.9 of the floor at 16: $(verdict $yo16_ok);" \
    "icon CPU <= 49 µs/request at 16: $(verdict $icon_cpu_ok); peak with the idle connections (each asked for the icon) < 64 MiB: $(verdict $icon_peak_ok)."
