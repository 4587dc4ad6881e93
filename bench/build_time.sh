#!/usr/bin/env bash
# Cold build time of one build stage without and with precompiled headers (-DOXU_PCH=OFF/ON),
# compiler cache off, the two folders built one after the other in the same conditions.
# Prints wall and CPU (user+sys) seconds of each and the ratio with/without.
#
# Usage: bench/build_time.sh STAGE [OBJECT...]
#   STAGE   linux | windows | asan | tsan | fuzz (the stage's compiler, options and targets)
#   OBJECT  build only these objects, one at a time, each alone (paths as ninja names them,
#           "%" for the object suffix: web/http/CMakeFiles/oxu_http.dir/session.cpp.%); a
#           precompiled header is an object too: tests/unit/CMakeFiles/unit_tests.dir/cmake_pch.hxx.gch
# Folders: build/bench-build/STAGE-{off,on} (kept, so that a second run only re-times).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

stage=${1:?usage: build_time.sh linux|windows|asan|tsan|fuzz [OBJECT...]}
shift
targets=() options=() suffix=o compilers=()
case $stage in
linux) ;;
windows) options=(--toolchain "$OXU_ROOT/cmake/mingw-w64.cmake") suffix=obj ;;
asan) options=("-DOXU_SANITIZE=address,undefined") targets=(unit_tests e2e_tests) ;;
tsan) options=(-DOXU_SANITIZE=thread) targets=(unit_tests e2e_tests) ;;
fuzz)
    options=("-DOXU_SANITIZE=address,undefined" -DOXU_FUZZ=ON) targets=(fuzz_all)
    compilers=(CC=clang-19 CXX=clang++-19)
    ;;
*) die "unknown stage '$stage'" ;;
esac

export CCACHE_DISABLE=1
root=$OXU_ROOT/build/bench-build
mkdir -p "$root"

# Prints "WALL CPU" seconds of one ninja run.
timed_ninja() { # timed_ninja DIR TARGET...
    local dir=$1 times
    shift
    times=$(mktemp)
    /usr/bin/time -f '%e %U %S' -o "$times" ninja -C "$dir" -j2 "$@" >"$dir/bench.log" 2>&1 ||
        die "building $* in $dir failed (see $dir/bench.log)"
    awk '{ printf "%.1f %.1f\n", $1, $2 + $3 }' "$times"
    rm -f "$times"
}

for pch in OFF ON; do
    dir=$root/$stage-${pch,,}
    if [[ ! -f $dir/build.ninja ]]; then
        env "${compilers[@]}" cmake -S "$OXU_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_BUILD_TYPE="$OXU_BUILD_TYPE" -DOXU_PCH=$pch "${options[@]}" >/dev/null
    fi
done

printf '%-64s %9s %9s %9s %9s\n' "$stage" "wall off" "cpu off" "wall on" "cpu on"
if (($# == 0)); then
    declare -A cpu=()
    line=""
    for pch in off on; do
        dir=$root/$stage-$pch
        ninja -C "$dir" -t clean >/dev/null
        read -r wall cpu[$pch] < <(timed_ninja "$dir" "${targets[@]}")
        line+=$(printf ' %9s %9s' "$wall" "${cpu[$pch]}")
    done
    printf '%-64s%s\n' "whole build ${targets[*]:-(all)}" "$line"
    awk -v off="${cpu[off]}" -v on="${cpu[on]}" \
        'BEGIN { printf "CPU with precompiled headers / without: %.2f\n", on / off }'
    exit 0
fi

for object in "$@"; do
    object=${object//%/$suffix}
    line=""
    for pch in off on; do
        dir=$root/$stage-$pch
        if ! ninja -C "$dir" -t query "$object" >/dev/null 2>&1; then
            line+=$(printf ' %9s %9s' - -)
            continue
        fi
        rm -f "$dir/$object"
        read -r wall used < <(timed_ninja "$dir" "$object")
        line+=$(printf ' %9s %9s' "$wall" "$used")
    done
    printf '%-64s%s\n' "$object" "$line"
done
