#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus, in a sandbox, and fails on the
# first crash, leak, sanitizer report, time-out or memory blow-up.
# Usage: run.sh BUILD_DIR [TARGET...]   (default: every target with a seed corpus; a TARGET is
#        a name such as "exchange")
# Environment: OXU_FUZZ_SECONDS (60 a target), OXU_FUZZ_JOBS_DIR (results, each target's log
#        among them; default BUILD_DIR/fuzz-runs), OXU_FUZZ_INPUT (a file: run the target on it
#        once, to replay a crash, instead of fuzzing), OXU_FUZZ_PARALLEL (targets run side by
#        side; default: one a core).
#
# The exchange target runs the real handlers, which write wherever a fuzzed form points the
# target file. So every target runs in bubblewrap with the whole file system read-only except a
# staging folder of its own (the target, its seeds, the corpus the run grows, the crash
# artifacts, and a scratch HOME with TMPDIR inside it as the working folder), with no network,
# and under an unprivileged user id. Started as root, that is the real user nobody: root's own
# id mapped into a user namespace could still write /proc/sys. The staging folder lies under
# /tmp, where nobody may enter wherever the clone lives; the log, the artifacts and the grown
# corpus are copied to OXU_FUZZ_JOBS_DIR/<target>/ afterwards.
#
# A target's words for the mutations, when it has any, are in <target>.dict beside this script.
# A crash leaves its input under <results>/artifacts/; once the bug is fixed, copy the input into
# tests/fuzz/corpus/<target>/ so that every later run replays it first.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: run.sh BUILD_DIR [TARGET...]}
build=$(cd "$build" && pwd)
shift
seconds=${OXU_FUZZ_SECONDS:-60}
runs=${OXU_FUZZ_JOBS_DIR:-$build/fuzz-runs}

targets=("$@")
if ((${#targets[@]} == 0)); then
    for corpus in "$here"/corpus/*/; do
        targets+=("$(basename "$corpus")")
    done
fi

command -v bwrap >/dev/null || {
    echo "run.sh: bwrap is missing (Debian package bubblewrap)" >&2
    exit 1
}
as_user=()
if ((EUID == 0)); then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# Reports name functions and lines only with a symbolizer that reads clang-19's debug info.
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[[ -x $symbolizer ]] || symbolizer=

# Fuzzes one target (in a subshell of its own, so that targets can run side by side): its lines
# go to $runs/<target>.out, its summary line ("ok, ..." or "FAILED ...") to
# $runs/<target>.summary.
fuzz_one() {
    local target=$1 summary
    stage=
    trap '[[ -z $stage ]] || rm -rf "$stage"' EXIT
    binary=$build/tests/fuzz/fuzz_$target
    seeds=$here/corpus/$target
    [[ -x $binary ]] || { echo "run.sh: no fuzz target $binary" >&2; return 1; }
    [[ -d $seeds ]] || { echo "run.sh: no seed corpus $seeds" >&2; return 1; }

    results=$runs/$target
    rm -rf "$results"
    mkdir -p "$results"
    stage=$(mktemp -d /tmp/oxu-fuzz.XXXXXX)
    work=$stage/work
    mkdir -p "$work/corpus" "$work/artifacts" "$work/home/tmp"
    touch "$work/home/.oxu_fuzz_scratch"
    cp "$binary" "$stage/fuzz_$target"
    cp -R "$seeds" "$stage/seeds"
    dictionary=()
    if [[ -f $here/$target.dict ]]; then
        cp "$here/$target.dict" "$stage/dict"
        dictionary=(-dict="$stage/dict")
    fi

    if [[ -n ${OXU_FUZZ_INPUT:-} ]]; then
        echo "=== fuzz_$target: replaying $OXU_FUZZ_INPUT"
        cp "$OXU_FUZZ_INPUT" "$stage/input"
        mode=("$stage/input")
    else
        echo "=== fuzz_$target: ${seconds} s from $(find "$seeds" -type f | wc -l) seeds"
        # -close_fd_mask=1 closes the target's standard output: the server's log and the
        # settings page's lines would flood the run's output. Reports go to standard error.
        mode=(-max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1
            "${dictionary[@]}" "$work/corpus" "$stage/seeds")
    fi
    chmod 755 "$stage"
    ((EUID != 0)) || chown -R 65534:65534 "$stage"

    set +e
    # The sandbox's own empty /tmp comes first, then the staging folder mounted over it.
    "${as_user[@]}" bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp \
        --bind "$stage" "$stage" --unshare-all --die-with-parent \
        --setenv HOME "$work/home" --setenv TMPDIR "$work/home/tmp" --chdir "$work/home" \
        --setenv ASAN_OPTIONS "detect_leaks=1:halt_on_error=1:abort_on_error=0" \
        --setenv UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1" \
        --setenv ASAN_SYMBOLIZER_PATH "$symbolizer" \
        "$stage/fuzz_$target" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/artifacts/" "${mode[@]}" >"$results/log" 2>&1
    status=$?
    set -e
    cp -R "$work/artifacts" "$work/corpus" "$results/"
    rm -rf "$stage"
    stage=

    runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$results/log" | tail -n 1)
    artifacts=$(find "$results/artifacts" -type f | wc -l)
    # A fuzzing run's progress lines stay in its log, where its report also ends; a replay is
    # short and shown whole.
    if [[ -n ${OXU_FUZZ_INPUT:-} ]]; then
        cat "$results/log"
    elif ((status != 0 || artifacts > 0)); then
        tail -n 60 "$results/log"
    fi
    if ((status != 0 || artifacts > 0)); then
        summary=$(printf '%-24s FAILED (exit %d, %d artifact(s) in %s)' \
            "fuzz_$target" "$status" "$artifacts" "$results/artifacts")
    elif [[ -n ${OXU_FUZZ_INPUT:-} ]]; then
        summary=$(printf '%-24s ok, %s replayed' "fuzz_$target" "$OXU_FUZZ_INPUT")
    else
        summary=$(printf '%-24s ok, %s executions in %s s, corpus %d' "fuzz_$target" \
            "${runs_done:-?}" "$seconds" "$(find "$results/corpus" -type f | wc -l)")
    fi
    echo "$summary" >"$runs/$target.summary"
}

# Targets run side by side, one a core (each fuzzes single-threaded for its whole time); each
# one's lines are shown whole once all have ended. A target counts as failed unless it wrote a
# summary that says ok.
parallel=${OXU_FUZZ_PARALLEL:-$(nproc)}
mkdir -p "$runs"
for target in "${targets[@]}"; do
    rm -f "$runs/$target.summary"
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n || true
    done
    (fuzz_one "$target") >"$runs/$target.out" 2>&1 &
done
wait || true
failed=0
for target in "${targets[@]}"; do
    cat "$runs/$target.out"
done
echo "=== fuzz summary"
for target in "${targets[@]}"; do
    if [[ -f $runs/$target.summary ]]; then
        cat "$runs/$target.summary"
        grep -q ' ok, ' "$runs/$target.summary" || failed=1
    else
        printf '%-24s FAILED (ended without a summary; see %s)\n' "fuzz_$target" \
            "$runs/$target.out"
        failed=1
    fi
done
exit "$failed"
