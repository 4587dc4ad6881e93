#!/usr/bin/env bash
# scripts/test.sh pauses and resumes its builds ahead by signalling their process group, and waits
# for them while they run. Once their job has ended, its number may name another process group:
# that one is neither signalled nor waited for. Run by CTest (script_builds_ahead).
set -euo pipefail
# shellcheck source=scripts/test.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/test.sh"

failures=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then printf 'ok: %s\n' "$what"; else
        printf 'FAIL: %s\n' "$what"
        failures=$((failures + 1))
    fi
}
# The state letter of process PID (R, S, T, ...).
state_of() { sed -E 's/^[0-9]+ \(.*\) ([A-Z]).*/\1/' "/proc/$1/stat"; }

logs=$(mktemp -d "${TMPDIR:-/tmp}/oxu-ahead-test.XXXXXX")
stranger=
cleanup() {
    [[ -z $stranger ]] || kill -KILL -- "-$stranger" 2>/dev/null || true
    rm -rf "$logs"
}
trap cleanup EXIT

# A build ahead that takes a moment, started as test.sh starts them.
stage_quick_build() { sleep 2; }
OXU_BUILDS_AHEAD=(quick_build)
start_builds_ahead "$logs" quick_build >/dev/null
ahead=$OXU_AHEAD_PID
sleep 0.3
signal_builds_ahead STOP
sleep 0.3
check "a running build ahead takes STOP" test "$(state_of "$ahead")" == T
signal_builds_ahead CONT
sleep 0.3
check "... and CONT" test "$(state_of "$ahead")" != T
wait_for_build_ahead "$logs" quick_build
check "its turn shows its status" bash -c "$(declare -f finish_build_ahead)
    finish_build_ahead '$logs' quick_build >/dev/null"
for ((i = 0; i < 50; i++)); do
    builds_ahead_run || break
    sleep 0.1
done
check "its job has ended" test "$i" -lt 50

# A process group of another session, not a job of this shell, now has the job's number (as
# when the system hands the number out again).
# shellcheck disable=SC2016 # expanded by the inner shell
setsid -f bash -c 'echo $$ >"$1"; exec sleep 30' _ "$logs/stranger.pid"
for ((i = 0; i < 50; i++)); do
    [[ ! -s $logs/stranger.pid ]] || break
    sleep 0.1
done
stranger=$(cat "$logs/stranger.pid")
OXU_AHEAD_PID=$stranger
signal_builds_ahead STOP
sleep 0.3
check "another process group with the job's number is not paused" \
    test "$(state_of "$stranger")" != T
rm -f "$logs/other.status"
started=$SECONDS
wait_for_build_ahead "$logs" other
check "... nor waited for" test $((SECONDS - started)) -lt 5

if ((failures > 0)); then
    echo "builds_ahead_test: $failures check(s) failed"
    exit 1
fi
echo "builds_ahead_test: every check passed"
