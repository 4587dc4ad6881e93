# shellcheck shell=bash
# What the bench scripts share: a server started in a home of its own and found on the port it
# listens on. Sourced after scripts/lib.sh (for die); the caller calls stop_programs in its
# clean-up.

bench_pids=()

# listening_port PID: the port of the IPv4 socket PID listens on, if any.
listening_port() {
    local inodes
    inodes=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null |
        sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
    [[ -n $inodes ]] || return 0
    local hex
    hex=$(awk -v inodes=" $inodes" 'NR > 1 && $4 == "0A" && index(inodes, " " $10 " ") {
        split($2, parts, ":"); print parts[2]; exit }' /proc/net/tcp)
    [[ -z $hex ]] || echo $((16#$hex))
}

# announced_port FILE: the port of the "Serving at" line in FILE, if there is one yet. (Under
# Wine the listening socket is the Wine server's, not the program's.)
announced_port() {
    tr -d '\r' <"$1" 2>/dev/null | sed -n 's|^Serving at http://.*:\([0-9]*\)/*$|\1|p' | head -n 1
}

# wait_for_port PID ERROR_LOG WHAT [OUTPUT]: prints the port PID listens on, once it listens (10 s
# at most; with OUTPUT, the port announced there, a minute at most: a first start under Wine is
# slow); dies with ERROR_LOG's content when it ends or never listens.
wait_for_port() {
    local port="" tries=200
    [[ -z ${4:-} ]] || tries=1200
    for _ in $(seq "$tries"); do
        if [[ -n ${4:-} ]]; then port=$(announced_port "$4"); else port=$(listening_port "$1"); fi
        [[ -n $port ]] && break
        kill -0 "$1" 2>/dev/null || break
        sleep 0.05
    done
    [[ -n $port ]] || {
        cat "$2" >&2
        die "$3 did not start"
    }
    echo "$port"
}

# start_program HOME PROGRAM [VARIABLE=VALUE...]: starts PROGRAM in HOME (made, with a tmp
# folder of its own) on loopback, on a port the system gives, logging only what is critical,
# with the variables given added to its environment. Sets PID and PORT. A PROGRAM ending in .exe
# runs under Wine (the caller runs in scripts/wine-session.sh); its profile is the prefix's,
# shared with the other programs of the prefix.
start_program() {
    local home=$1 program=$2
    shift 2
    # The program starts in HOME, so a path relative to here would no longer lead to it.
    [[ $program != */* || $program == /* ]] || program=$PWD/$program
    local -a command=("$program")
    local announced=
    if [[ $program == *.exe ]]; then
        command=(wine "$program")
        announced=$home/out.log
    fi
    mkdir -p "$home/tmp"
    env --chdir="$home" HOME="$home" TMPDIR="$home/tmp" OXU_PYREL_ADDRESS=127.0.0.1 \
        OXU_PYREL_PORT=0 OXU_PYREL_LOG=critical "$@" "${command[@]}" \
        >"${announced:-/dev/null}" 2>"$home/err.log" </dev/null &
    PID=$!
    bench_pids+=("$PID")
    # shellcheck disable=SC2034  # PORT is the caller's
    PORT=$(wait_for_port "$PID" "$home/err.log" "$program" "$announced") || exit 1
}

# set_target PORT FILE: writes "first" to FILE and makes it the target of the program on PORT.
set_target() {
    echo first >"$2"
    local code
    code=$(curl -s -o /dev/null -w '%{http_code}' --data-urlencode "location=$2" \
        "http://127.0.0.1:$1/")
    [[ $code == 200 ]] || die "POST / answered $code"
}

# stop_programs: ends every program that start_program started. Succeeds however they end, so
# that a caller under `set -e` can stop them and go on.
stop_programs() {
    local pid
    for pid in "${bench_pids[@]}"; do
        if kill "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
        fi
    done
    bench_pids=()
}

# end_with_programs: for `trap end_with_programs EXIT`; stops the programs, and the script ends
# with its own status, not theirs (143).
end_with_programs() {
    local status=$?
    stop_programs
    exit "$status"
}
