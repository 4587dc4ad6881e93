#!/usr/bin/env bash
# Installs what is missing, builds Linux and Windows, and runs every test: the Linux tests
# natively and the Windows tests under Wine. Exits non-zero when any stage fails.
# Usage: test.sh [STAGE...]   (default: all stages, in order; see OXU_STAGES)
#
# A stage is a function named stage_<name> plus a line in OXU_STAGE_PACKAGES (scripts/lib.sh)
# for the Debian packages it needs. A test stage names the build stage it depends on in
# OXU_STAGE_NEEDS; it is skipped (and counts as failed) when that build failed.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

OXU_STAGES=(linux_build linux_test linux_load browser_test windows_build windows_test windows_load
    release release_test asan_build asan_test tsan_build tsan_test fuzz_build fuzz_run)
declare -A OXU_STAGE_NEEDS=(
    [linux_test]=linux_build
    [linux_load]=linux_build
    [browser_test]=linux_build
    [windows_test]=windows_build
    [windows_load]=windows_build
    [release]=windows_build
    [release_test]=release
    [asan_test]=asan_build
    [tsan_test]=tsan_build
    [fuzz_run]=fuzz_build
)

stage_linux_build() { build_linux; }

stage_linux_test() {
    ctest --test-dir "$(linux_build_dir)" --no-tests=error -V -LE load
}

# The load, fault, kill and soak tests (CTest label "load"): thousands of loopback connections,
# a locked or damaged database, a full tmpfs, twenty kills without warning, a short soak.
stage_linux_load() {
    ctest --test-dir "$(linux_build_dir)" --no-tests=error -V -L load
}

# The settings page, the form, a text drop and the icon, driven from Debian's headless Chromium
# through playwright-core (pinned in tests/browser/package-lock.json).
stage_browser_test() {
    bash "$OXU_ROOT/tests/browser/run.sh" "$(linux_build_dir)/app/oxu_pyrel"
}

stage_windows_build() { build_windows; }

stage_windows_test() {
    # One virtual display for the whole run; the session script owns the prefix and wineserver.
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash "$OXU_ROOT/scripts/wine-session.sh" \
        ctest --test-dir "$(windows_build_dir)" --no-tests=error -V -LE load
}

# oxu_pyrel.exe under Wine with the load tests (CTest label "load"): hundreds of mixed
# connections, the faults of the Linux stage that Windows has plus a target held open without
# sharing, twenty kills through TerminateProcess, a short soak.
stage_windows_load() {
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash "$OXU_ROOT/scripts/wine-session.sh" \
        ctest --test-dir "$(windows_build_dir)" --no-tests=error -V -L load
}

# The Windows release in dist/ (scripts/release.sh): msi, zip and SHA256SUMS, unsigned. Its own
# build folder reuses the Windows build's compiler cache, so only the link is new work.
stage_release() { bash "$OXU_ROOT/scripts/release.sh"; }

# A second build compared byte for byte, signing with a throw-away certificate, and the
# installer and zip under Wine in a fresh prefix (tests/release/run.sh).
stage_release_test() { bash "$OXU_ROOT/tests/release/run.sh"; }

# Runs CTest in an instrumented build folder with the sanitizer options given as VARIABLE=VALUE
# words before "--" (ctest's own arguments follow it). Fails when a test fails, and when any
# process, the programs that the tests start included, left a report in DIR/sanitizer-reports
# (where the options' log_path points).
sanitized_ctest() {
    local dir=$1
    shift
    local -a options=()
    while [[ $1 != -- ]]; do
        options+=("$1")
        shift
    done
    shift
    rm -rf "$dir/sanitizer-reports"
    mkdir -p "$dir/sanitizer-reports"
    local status=0
    env "${options[@]}" ctest --test-dir "$dir" --no-tests=error -V "$@" || status=$?
    local report
    for report in "$dir"/sanitizer-reports/*; do
        [[ -e $report ]] || continue
        printf '\n=== sanitizer report %s\n' "$report"
        cat "$report"
        status=1
    done
    return "$status"
}

# The sanitizer builds make only the unit and end-to-end tests (and the program they start).
OXU_SANITIZED_TARGETS="unit_tests e2e_tests"

stage_asan_build() {
    OXU_BUILD_TARGETS=$OXU_SANITIZED_TARGETS \
        build_tree "$(asan_build_dir)" -DOXU_SANITIZE=address,undefined
}

# Every Linux test under AddressSanitizer (leaks included) and UBSan. GCC's UBSan runtime,
# loaded beside ASan's, ignores log_path: its reports go to standard error and end the process,
# which fails the test (or, in the program an end-to-end test started, the test's exchange).
stage_asan_test() {
    local dir
    dir=$(asan_build_dir)
    sanitized_ctest "$dir" \
        ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:log_path=$dir/sanitizer-reports/asan" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        -- -R '^(unit_tests|e2e_tests)$'
}

stage_tsan_build() {
    OXU_BUILD_TARGETS=$OXU_SANITIZED_TARGETS build_tree "$(tsan_build_dir)" -DOXU_SANITIZE=thread
}

# The tests that run many threads at once, under ThreadSanitizer: concurrent inserts and drops,
# the tray's selection queue, the in-process server, the program serving concurrent
# requests, and the overlay's streams (drops sent to them from the target work while their
# loops write). (GTEST_FILTER reaches both test programs; each runs the names it has.)
OXU_TSAN_TESTS='*Concurrent*:TraySelectionQueue.*:TrayDispatch.*:WebServer.*:WebConnections.*:WebServing.*:OverlayRoutes.*:OverlayStreams.*'
stage_tsan_test() {
    local dir
    dir=$(tsan_build_dir)
    sanitized_ctest "$dir" \
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$dir/sanitizer-reports/tsan" \
        GTEST_FILTER="$OXU_TSAN_TESTS" \
        -- -R '^(unit_tests|e2e_tests)$'
}

# The fuzz targets only (clang-19 builds them; the rest of the tree stays GCC's).
stage_fuzz_build() {
    CC=clang-19 CXX=clang++-19 OXU_BUILD_TARGETS=fuzz_all \
        build_tree "$(fuzz_build_dir)" -DOXU_SANITIZE=address,undefined -DOXU_FUZZ=ON
}

# The targets' own checks first, then each target for OXU_FUZZ_SECONDS (60) from its corpus.
stage_fuzz_run() {
    ctest --test-dir "$(fuzz_build_dir)" --no-tests=error -V -R '^fuzz_oracle_test$'
    bash "$OXU_ROOT/tests/fuzz/run.sh" "$(fuzz_build_dir)"
}

# Repeats, after every stage has run, what a failed stage said of its failure: a long run's
# last screen is then enough to see which check failed and why, without its whole output.
why_failed() { # why_failed STAGE LOG
    local stage=$1 output=$2
    log "why $stage failed (its whole output: $output)"
    echo "--- the lines that report a failure:"
    grep -E "$OXU_FAILURE_LINES" "$output" | grep -v ' 0 tests failed' | tail -n 40 ||
        echo "(none)"
    echo "--- its last lines:"
    tail -n 20 "$output"
    # Last, so that a view of the run's end shows them next to the summary.
    echo "--- what the first failed checks said:"
    grep -E -m 4 -A 8 ': Failure$' "$output" || echo "(none)"
}
# CTest's, GoogleTest's, the shell checks' and the compilers' ways of saying so.
OXU_FAILURE_LINES='FAIL|[Ff]ailed|\*\*\*(Timeout|Exception)|error:|Error [0-9]|exited with|status [1-9]'

# Builds that start at once, one after the other, beside the stages that run in order: a test
# stage leaves the processors idle much of the time (a program starting under Wine, a test
# waiting for a timeout), and a build can use that. They run at the lowest processor and disk
# priority, so the tests beside them run nearly as on an idle machine; when its turn comes in
# the order, such a stage waits for its build to end and shows its output there.
# OXU_BUILD_AHEAD=0 builds each in its turn instead.
OXU_BUILDS_AHEAD=(windows_build asan_build tsan_build fuzz_build)
declare -A OXU_AHEAD=()
OXU_AHEAD_PID=

# Stages that measure the program under load run with the builds ahead paused. Beside a
# compiler's disk writes the program's database writes under Wine grew so slow that queued work
# outlived its 10 s limit, and the mixed load test got hundreds of answers 500 ("The target did
# not answer within 10 s.") in one cold run and in three of five runs beside a build here.
declare -A OXU_QUIET=([linux_load]=1 [windows_load]=1)

# Sends SIGNAL to the builds ahead and what they started (their own process group) while their
# job runs: STOP pauses them, CONT resumes them. Once the job has ended (and this shell has
# reaped it) its number may be another process's, so the shell's own table of running jobs is
# asked first, never the number alone. (A job paused by STOP still counts as running there: the
# script runs without job control.)
signal_builds_ahead() { # signal_builds_ahead SIGNAL
    builds_ahead_run || return 0
    kill "-$1" -- "-$OXU_AHEAD_PID" 2>/dev/null || true
}

# True while the job of the builds ahead runs. Only this shell knows (a pipeline's or a command
# substitution's subshell started later sees no jobs, or a stale list), so call it here.
builds_ahead_run() {
    [[ -n $OXU_AHEAD_PID ]] || return 1
    local running
    running=$(jobs -rp)
    grep -qxF -- "$OXU_AHEAD_PID" <<<"$running"
}

# Ends the builds ahead when the run ends before them; a paused group is woken to take the
# signal.
stop_builds_ahead() {
    signal_builds_ahead TERM
    signal_builds_ahead CONT
}

build_ahead() { # build_ahead LOGS STAGE...
    local logs=$1 stage t0 status
    shift
    for stage in "$@"; do
        t0=$SECONDS
        set +e
        (
            set -e
            "stage_$stage"
        ) >"$logs/$stage.ahead.log" 2>&1
        status=$?
        set -e
        echo "$((SECONDS - t0))" >"$logs/$stage.seconds"
        echo "$status" >"$logs/$stage.status"
    done
}

# Starts the builds of `stages` (the stages of this run) that can be built ahead.
start_builds_ahead() { # start_builds_ahead LOGS STAGE...
    local logs=$1 stage ahead
    shift
    local -a builds=()
    [[ ${OXU_BUILD_AHEAD:-1} != 0 ]] || return 0
    for ahead in "${OXU_BUILDS_AHEAD[@]}"; do
        for stage in "$@"; do
            [[ $stage == "$ahead" ]] && builds+=("$stage")
        done
    done
    ((${#builds[@]} > 0)) || return 0
    for stage in "${builds[@]}"; do
        rm -f "$logs/$stage.status" "$logs/$stage.seconds"
        OXU_AHEAD[$stage]=1
    done
    log "building ahead, beside the other stages: ${builds[*]}"
    set -m # a process group of its own, which stop_builds_ahead can end whole
    (
        # What this subshell starts (compilers, linkers) takes its priorities: nice 19 and the
        # idle disk class are what the measured runs used.
        renice -n 19 -p "$BASHPID" >/dev/null || true
        ionice -c 3 -p "$BASHPID" 2>/dev/null || true
        build_ahead "$logs" "${builds[@]}"
    ) </dev/null &
    OXU_AHEAD_PID=$!
    set +m
}

# Waits until the build ahead of STAGE has ended, or their job has. In this shell (see
# builds_ahead_run), not in the pipeline that shows the output.
wait_for_build_ahead() { # wait_for_build_ahead LOGS STAGE
    local logs=$1 stage=$2
    while [[ ! -f $logs/$stage.status ]] && builds_ahead_run; do
        sleep 2
    done
}

# The stage built ahead, when its turn comes and wait_for_build_ahead has returned: shows its
# output, returns its status.
finish_build_ahead() { # finish_build_ahead LOGS STAGE
    local logs=$1 stage=$2
    cat "$logs/$stage.ahead.log"
    [[ -f $logs/$stage.status ]] || {
        echo "the build ahead ended before $stage did"
        return 1
    }
    echo "(built ahead in $(cat "$logs/$stage.seconds") s)"
    return "$(cat "$logs/$stage.status")"
}

main() {
    local stages=("$@")
    ((${#stages[@]} > 0)) || stages=("${OXU_STAGES[@]}")
    local stage
    for stage in "${stages[@]}"; do
        declare -F "stage_$stage" >/dev/null || die "unknown stage '$stage' (stages: ${OXU_STAGES[*]})"
    done

    local -A result=()
    local -a summary=()
    local started=$SECONDS failed=0 t0 status need
    local logs=$OXU_ROOT/build/stage-logs
    mkdir -p "$logs"

    log "packages"
    t0=$SECONDS
    # Test stages need what their build stage needs.
    local -a package_stages=()
    for stage in "${stages[@]}"; do
        package_stages+=("$stage")
        [[ -z ${OXU_STAGE_NEEDS[$stage]:-} ]] || package_stages+=("${OXU_STAGE_NEEDS[$stage]}")
    done
    install_packages "${package_stages[@]}"
    summary+=("$(printf '%-16s %5d s  ok' packages $((SECONDS - t0)))")
    trap stop_builds_ahead EXIT
    start_builds_ahead "$logs" "${stages[@]}"

    for stage in "${stages[@]}"; do
        need=${OXU_STAGE_NEEDS[$stage]:-}
        t0=$SECONDS
        if [[ -n $need && ${result[$need]:-ok} != ok ]]; then
            log "$stage: skipped, $need failed"
            status=skipped
        else
            log "$stage"
            # The stage runs in a subshell with errexit in force (an `if` would switch it off):
            # its first failing command fails the stage, and the remaining stages still run.
            # Its output is kept too, so that the end of the run can say what failed.
            set +e
            if [[ -n ${OXU_AHEAD[$stage]:-} ]]; then
                wait_for_build_ahead "$logs" "$stage"
                finish_build_ahead "$logs" "$stage" 2>&1 | tee "$logs/$stage.log"
            else
                [[ -z ${OXU_QUIET[$stage]:-} ]] || signal_builds_ahead STOP
                (
                    set -e
                    "stage_$stage"
                ) 2>&1 | tee "$logs/$stage.log"
            fi
            status=${PIPESTATUS[0]}
            [[ -z ${OXU_QUIET[$stage]:-} ]] || signal_builds_ahead CONT
            set -e
            if ((status == 0)); then status=ok; else status=FAILED; fi
        fi
        result[$stage]=$status
        [[ $status == ok ]] || failed=1
        summary+=("$(printf '%-16s %5d s  %s' "$stage" $((SECONDS - t0)) "$status")")
        if [[ -n ${OXU_AHEAD[$stage]:-} && -f $logs/$stage.seconds ]]; then
            summary[-1]+=" (waited; built ahead in $(cat "$logs/$stage.seconds") s)"
        fi
    done

    for stage in "${stages[@]}"; do
        [[ ${result[$stage]} == FAILED ]] || continue
        why_failed "$stage" "$logs/$stage.log"
    done

    log "summary"
    printf '%s\n' "${summary[@]}"
    printf '%-16s %5d s  %s\n' total $((SECONDS - started)) "$( ((failed)) && echo FAILED || echo ok)"
    return "$failed"
}

# Sourced (by its own tests), it only defines.
[[ ${BASH_SOURCE[0]} != "$0" ]] || main "$@"
