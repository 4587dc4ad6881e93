#!/usr/bin/env bash
# The full soak: one program answers a long mixed run (text drops, pages, posts at a low rate,
# the icon, 404s, malformed requests, new and kept-alive connections, clients that reset the
# connection mid-answer). Its resident memory after the warm-up and at the end must stay within
# a tenth of each other and its open descriptors (Windows: handles) must be as many after as
# before; every answer must be the expected one. CI runs the same test with fewer requests.
#
#   bash bench/soak.sh [linux|windows]...     (default: both)
#
# Settings (environment):
#   OXU_SOAK_LINUX     requests against the Linux build (default 1000000)
#   OXU_SOAK_WINDOWS   requests against oxu_pyrel.exe under Wine (default 100000)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

builds=("$@")
((${#builds[@]} > 0)) || builds=(linux windows)
status=0
for build in "${builds[@]}"; do
    case $build in
    linux)
        install_packages linux_build
        OXU_BUILD_TARGETS=load_tests build_linux >/dev/null
        log "soak: Linux build, ${OXU_SOAK_LINUX:-1000000} requests"
        OXU_SOAK_REQUESTS=${OXU_SOAK_LINUX:-1000000} \
            "$(linux_build_dir)/tests/load/load_tests" --gtest_filter='Soak.*' || status=1
        ;;
    windows)
        install_packages windows_build windows_test
        OXU_BUILD_TARGETS="oxu_pyrel load_tests" build_windows >/dev/null
        log "soak: oxu_pyrel.exe under Wine, ${OXU_SOAK_WINDOWS:-100000} requests"
        OXU_SOAK_REQUESTS=${OXU_SOAK_WINDOWS:-100000} xvfb-run -a -s "-screen 0 1280x1024x24" \
            bash "$OXU_ROOT/scripts/wine-session.sh" bash "$OXU_ROOT/scripts/wine-run.sh" \
            "$(windows_build_dir)/tests/load/load_tests.exe" --gtest_filter='Soak.*' || status=1
        ;;
    *) die "unknown build '$build' (linux or windows)" ;;
    esac
done
exit "$status"
