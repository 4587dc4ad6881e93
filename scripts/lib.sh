# shellcheck shell=bash
# Shared by run.sh and test.sh: the packages each stage needs, the install step, the two builds
# and stage timing. Source it; it defines functions and settings and runs nothing.

OXU_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OXU_BUILD_TYPE=${OXU_BUILD_TYPE:-Release}

export DEBIAN_FRONTEND=noninteractive
# One compiler cache for every clone and build folder of this machine. BASEDIR turns the clone's
# absolute paths into relative ones, so a fresh clone in another folder still hits the cache.
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/root}/.cache/ccache}
export CCACHE_BASEDIR=$OXU_ROOT
export CCACHE_NOHASHDIR=1
# Precompiled headers (cmake/precompiled_headers.cmake) are cached only with this sloppiness; a
# header precompiled moments before the sources that use it is not "too new" for direct mode.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# Downloads kept across runs and clones (the SQLite amalgamation's tarball).
export OXU_CACHE_DIR=${OXU_CACHE_DIR:-${HOME:-/root}/.cache/oxu_pyrel}

# Debian packages each stage needs. A new stage adds one line here (and its function in test.sh).
declare -A OXU_STAGE_PACKAGES=(
    [linux_build]="cmake ninja-build g++ ccache libsqlite3-dev libboost-dev libtomlplusplus-dev googletest"
    [linux_test]=""
    [linux_load]=""
    [browser_test]="chromium"
    [windows_build]="cmake ninja-build ccache libboost-dev libtomlplusplus-dev googletest g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64"
    [windows_test]="wine wine64 xvfb xauth python3-pefile"
    [windows_load]="wine wine64 xvfb xauth"
    [release]="wixl msitools zip osslsigncode python3"
    [release_test]="wine wine64 xvfb xauth unzip openssl osslsigncode curl python3-pefile"
    [asan_build]="cmake ninja-build g++ ccache libsqlite3-dev libboost-dev libtomlplusplus-dev googletest"
    [asan_test]=""
    [tsan_build]="cmake ninja-build g++ ccache libsqlite3-dev libboost-dev libtomlplusplus-dev googletest"
    [tsan_test]=""
    [fuzz_build]="cmake ninja-build g++ ccache clang-19 libclang-rt-19-dev libsqlite3-dev libboost-dev libtomlplusplus-dev googletest"
    [fuzz_run]="bubblewrap llvm-19"
    # Not a stage: what scripts/pictures.sh needs beside the Windows and browser stages' packages.
    [pictures]="python3-pil xdotool"
)
# Commands a stage needs that may come from outside Debian's packages; the package named here is
# installed only when the command is missing. npm may come from a nodejs package of another
# origin, which must stay as it is.
declare -A OXU_STAGE_COMMANDS=(
    [windows_build]="npm:npm"
    [browser_test]="npm:npm node:nodejs"
)

log() { printf '\n=== %s\n' "$*"; }
die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# Prints the packages of the given stages that are not installed, one a line.
missing_packages() {
    local stage pkg cmd_pkg
    local -A seen=()
    for stage in "$@"; do
        for pkg in ${OXU_STAGE_PACKAGES[$stage]:-}; do
            seen[$pkg]=1
        done
        for cmd_pkg in ${OXU_STAGE_COMMANDS[$stage]:-}; do
            command -v "${cmd_pkg%%:*}" >/dev/null 2>&1 || seen[${cmd_pkg#*:}]=1
        done
    done
    for pkg in "${!seen[@]}"; do
        if [[ $(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null) != installed ]]; then
            echo "$pkg"
        fi
    done | sort
}

# Installs what the given stages need and is missing; does nothing (and asks no mirror) otherwise.
install_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    if ((${#missing[@]} == 0)); then
        echo "all packages present"
        return 0
    fi
    echo "installing: ${missing[*]}"
    ((EUID == 0)) || die "installing packages needs root: ${missing[*]}"
    apt-get update -qq </dev/null || return 1
    apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# Configures (only when the folder has no finished configuration) and builds one build folder
# with Ninja; later runs leave re-configuring to Ninja, which knows when it is due.
# Usage: build_tree DIR [extra cmake arguments...]
build_tree() {
    local dir=$1
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        cmake -S "$OXU_ROOT" -B "$dir" -G Ninja \
            -DCMAKE_BUILD_TYPE="$OXU_BUILD_TYPE" \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
            "$@" || return 1
    fi
    # The log keeps compiler warnings readable after the run (ccache replays them on hits).
    # OXU_BUILD_TARGETS, when set, builds those targets (separated by spaces) only.
    # shellcheck disable=SC2086
    cmake --build "$dir" -j2 ${OXU_BUILD_TARGETS:+--target $OXU_BUILD_TARGETS} 2>&1 |
        tee "$dir/build.log"
    ((PIPESTATUS[0] == 0)) || return 1
    local warnings
    warnings=$(grep -c 'warning:' "$dir/build.log" || true)
    if ((warnings > 0)); then
        echo "NOTE: $warnings compiler warning line(s) in $dir/build.log:"
        grep 'warning:' "$dir/build.log" | sort -u | head -n 20
    fi
}

linux_build_dir() { echo "$OXU_ROOT/build/linux"; }
windows_build_dir() { echo "$OXU_ROOT/build/windows"; }

# Instrumented Linux builds (cmake/sanitizers.cmake), each in a folder of its own.
asan_build_dir() { echo "$OXU_ROOT/build/asan"; }
tsan_build_dir() { echo "$OXU_ROOT/build/tsan"; }
fuzz_build_dir() { echo "$OXU_ROOT/build/fuzz"; }

build_linux() { build_tree "$(linux_build_dir)"; }
build_windows() {
    build_tree "$(windows_build_dir)" --toolchain "$OXU_ROOT/cmake/mingw-w64.cmake"
}
