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

OXU_STAGES=(linux_build linux_test windows_build windows_test)
declare -A OXU_STAGE_NEEDS=(
    [linux_test]=linux_build
    [windows_test]=windows_build
)

stage_linux_build() { build_linux; }

stage_linux_test() {
    ctest --test-dir "$(linux_build_dir)" --no-tests=error -V
}

stage_windows_build() { build_windows; }

stage_windows_test() {
    # One virtual display for the whole run; the session script owns the prefix and wineserver.
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash "$OXU_ROOT/scripts/wine-session.sh" \
        ctest --test-dir "$(windows_build_dir)" --no-tests=error -V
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
            set +e
            (
                set -e
                "stage_$stage"
            )
            status=$?
            set -e
            if ((status == 0)); then status=ok; else status=FAILED; fi
        fi
        result[$stage]=$status
        [[ $status == ok ]] || failed=1
        summary+=("$(printf '%-16s %5d s  %s' "$stage" $((SECONDS - t0)) "$status")")
    done

    log "summary"
    printf '%s\n' "${summary[@]}"
    printf '%-16s %5d s  %s\n' total $((SECONDS - started)) "$( ((failed)) && echo FAILED || echo ok)"
    return "$failed"
}

main "$@"
