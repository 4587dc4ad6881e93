#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus, in a sandbox, and fails on the
# first crash, leak, sanitizer report, time-out or memory blow-up.
# Usage: run.sh BUILD_DIR [TARGET...]   (default: every fuzz_* target of BUILD_DIR; a TARGET is
#        a name such as "exchange")
# Environment: OXU_FUZZ_SECONDS (60 a target), OXU_FUZZ_JOBS_DIR (work folders; default
#        BUILD_DIR/fuzz-runs), OXU_FUZZ_INPUT (a file: run the target on it once, to replay a
#        crash, instead of fuzzing).
#
# Each target runs in bubblewrap with the whole file system read-only except its own work folder,
# with no network, as an unprivileged user when started as root. Its work folder holds the
# corpus the run grows, the crash artifacts and a scratch HOME (with TMPDIR inside it and the
# working folder set to it) for the handlers' database and files.
#
# A crash leaves its input under <work>/artifacts/; once the bug is fixed, copy the input into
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
# The target runs as nobody inside a user namespace of its own: it keeps its real owner's access
# to the files it must read (a clone in a folder only root may enter still works) but none of the
# privileges that would let it write outside its work folder, /proc and /dev included.
root=$(cd "$here/../.." && pwd)

# Reports name functions and lines only with a symbolizer that reads clang-19's debug info.
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[[ -x $symbolizer ]] || symbolizer=

failed=0
summary=()
for target in "${targets[@]}"; do
    binary=$build/tests/fuzz/fuzz_$target
    seeds=$here/corpus/$target
    [[ -x $binary ]] || { echo "run.sh: no fuzz target $binary" >&2; exit 1; }
    [[ -d $seeds ]] || { echo "run.sh: no seed corpus $seeds" >&2; exit 1; }

    work=$runs/$target
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts" "$work/home/tmp"
    touch "$work/home/.oxu_fuzz_scratch"

    if [[ -n ${OXU_FUZZ_INPUT:-} ]]; then
        echo "=== fuzz_$target: replaying $OXU_FUZZ_INPUT"
        # A copy inside the work folder: the sandbox has a /tmp of its own.
        cp "$OXU_FUZZ_INPUT" "$work/input"
        mode=("$work/input")
    else
        echo "=== fuzz_$target: ${seconds} s from $(find "$seeds" -type f | wc -l) seeds"
        mode=(-max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=1
            "$work/corpus" "$seeds")
    fi
    # -close_fd_mask=1 closes the target's standard output: the server's log and the settings
    # page's lines would flood the run's output. Reports go to standard error.
    set +e
    # The sandbox's own empty /tmp comes first; the sources and the build (which may sit under
    # /tmp themselves) are then mounted over it, read-only, and the work folder writable.
    bwrap --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp \
        --ro-bind "$root" "$root" --ro-bind "$build" "$build" --bind "$work" "$work" \
        --unshare-all --unshare-user --uid 65534 --gid 65534 --die-with-parent \
        --setenv HOME "$work/home" --setenv TMPDIR "$work/home/tmp" --chdir "$work/home" \
        --setenv ASAN_OPTIONS "detect_leaks=1:halt_on_error=1:abort_on_error=0" \
        --setenv UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1" \
        --setenv ASAN_SYMBOLIZER_PATH "$symbolizer" \
        "$binary" -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$work/artifacts/" \
        "${mode[@]}" 2>&1 | tee "$work/log"
    status=${PIPESTATUS[0]}
    set -e

    runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    artifacts=$(find "$work/artifacts" -type f | wc -l)
    if ((status != 0 || artifacts > 0)); then
        failed=1
        summary+=("$(printf '%-24s FAILED (exit %d, %d artifact(s) in %s)' \
            "fuzz_$target" "$status" "$artifacts" "$work/artifacts")")
    elif [[ -n ${OXU_FUZZ_INPUT:-} ]]; then
        summary+=("$(printf '%-24s ok, %s replayed' "fuzz_$target" "$OXU_FUZZ_INPUT")")
    else
        summary+=("$(printf '%-24s ok, %s executions in %s s, corpus %d' "fuzz_$target" \
            "${runs_done:-?}" "$seconds" "$(find "$work/corpus" -type f | wc -l)")")
    fi
done

echo "=== fuzz summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
