#!/usr/bin/env bash
# Builds the Windows release of the checked-out commit into dist/:
#   oxu_pyrel-<version>-x64.msi           per-user installer (wixl)
#   oxu_pyrel-<version>-windows-x64.zip   the program, README.txt and oxu_pyrel.sample.toml
#   SHA256SUMS                            sha256sum of the two
# The program is reproducible: its build time is the commit's time (SOURCE_DATE_EPOCH, in UTC)
# and the linker writes no time stamp, so two builds of one commit give the same bytes.
#
# Settings (environment):
#   OXU_SIGN_PFX, OXU_SIGN_PASSWORD  a code-signing certificate (.pfx) and its password: the
#                                    program and the installer are signed with osslsigncode.
#                                    Without them the release is unsigned, and says so.
#   OXU_SIGN_TIMESTAMP_URL           a time-stamping server for the signatures (optional)
#   OXU_DIST_DIR                     where the files go (default: dist/ in the checkout)
#   OXU_RELEASE_BUILD_DIR            the build folder (default: build/windows-release)
#   OXU_INSTALLER_VERSION            the installer's version, for tests of upgrades (default:
#                                    the project's; the program inside keeps the project's)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dist=${OXU_DIST_DIR:-$OXU_ROOT/dist}
build=${OXU_RELEASE_BUILD_DIR:-$OXU_ROOT/build/windows-release}

log "packages"
install_packages windows_build release

# The build time: the commit's, shown in UTC, so the program does not depend on when or where
# it was built.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$OXU_ROOT" log -1 --format=%ct 2>/dev/null) ||
        die "not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)"
fi
export SOURCE_DATE_EPOCH
export TZ=UTC
commit=$(git -C "$OXU_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [[ -n $(git -C "$OXU_ROOT" status --porcelain --untracked-files=no 2>/dev/null) ]]; then
    echo "NOTE: the work tree has uncommitted changes; the build is not exactly commit $commit"
fi

log "build oxu_pyrel.exe (commit $commit, build time $(date -d "@$SOURCE_DATE_EPOCH" -Iseconds))"
# Configured every time: the build time is fixed when CMake configures, and only the one
# generated source that holds it is rebuilt when it changes.
mkdir -p "$build"
cmake -S "$OXU_ROOT" -B "$build" -G Ninja --toolchain "$OXU_ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build/configure.log" ||
    {
        cat "$build/configure.log"
        die "configuring $build failed"
    }
OXU_BUILD_TARGETS="oxu_pyrel oxu_installer_actions" build_tree "$build"
program=$build/app/oxu_pyrel.exe
installer_actions=$build/packaging/installer_actions.dll
# shellcheck source=/dev/null
source "$build/product.env"
version=${OXU_INSTALLER_VERSION:-$OXU_VERSION}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "version '$version' is not MAJOR.MINOR.PATCH"

stage=$build/release-stage
rm -rf "$stage"
mkdir -p "$stage/msi" "$stage/zip" "$dist"
# Only this script's own files: the folder may be shared.
rm -f "$dist"/oxu_pyrel-*-x64.msi "$dist"/oxu_pyrel-*-windows-x64.zip "$dist/SHA256SUMS"
cp "$program" "$stage/oxu_pyrel.exe"
cp "$installer_actions" "$stage/installer_actions.dll"
# The texts, with Windows line ends for Notepad on older systems.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$OXU_ROOT/packaging/README.txt" >"$stage/README.txt"
sed -e 's/$/\r/' "$OXU_ROOT/packaging/oxu_pyrel.sample.toml" >"$stage/oxu_pyrel.sample.toml"

# Signs FILE in place when a certificate was given.
sign() {
    local file=$1
    [[ -n ${OXU_SIGN_PFX:-} ]] || return 0
    local -a timestamp=()
    [[ -z ${OXU_SIGN_TIMESTAMP_URL:-} ]] || timestamp=(-ts "$OXU_SIGN_TIMESTAMP_URL")
    osslsigncode sign -pkcs12 "$OXU_SIGN_PFX" -readpass <(printf '%s' "${OXU_SIGN_PASSWORD:-}") \
        -h sha256 -n "oxu_pyrel" "${timestamp[@]}" -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
    echo "signed $(basename "$file")"
}

if [[ -n ${OXU_SIGN_PFX:-} ]]; then
    [[ -r $OXU_SIGN_PFX ]] || die "OXU_SIGN_PFX: cannot read '$OXU_SIGN_PFX'"
    log "sign"
fi
sign "$stage/oxu_pyrel.exe"
sign "$stage/installer_actions.dll"

log "installer"
msi=oxu_pyrel-$version-x64.msi
cp "$OXU_ROOT/packaging/oxu_pyrel.wxs" "$stage/oxu_pyrel.exe" "$stage/installer_actions.dll" \
    "$stage/README.txt" "$stage/oxu_pyrel.sample.toml" "$stage/msi/"
cp "$OXU_ROOT/assets/pyrel.ico" "$stage/msi/oxu_pyrel.ico"
# Each version is its own product (a newer one is a major upgrade); the same version always
# gets the same ProductCode, so installing it twice never makes a second product.
product_code=$(python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID("911e1ce2-91b9-44f5-b215-fbcada0d3e1f"), sys.argv[1])).upper())' \
    "$version")
(cd "$stage/msi" && wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
    -D Publisher="$OXU_PUBLISHER" -o "$msi" oxu_pyrel.wxs)
# What wixl cannot write: the Run value's component installs only when AUTOSTART is not "0",
# and AUTOSTART and LAUNCH pass from the command line even where the installer runs elevated.
msibuild "$stage/msi/$msi" \
    -q "UPDATE \`Component\` SET \`Condition\` = 'AUTOSTART<>\"0\"' WHERE \`Component\` = 'Autostart'" \
    -q "UPDATE \`Property\` SET \`Value\` = 'AUTOSTART;LAUNCH;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE \`Property\` = 'SecureCustomProperties'"
sign "$stage/msi/$msi"
cp "$stage/msi/$msi" "$dist/"

log "portable zip"
zip_name=oxu_pyrel-$version-windows-x64.zip
# The sample under a name the program never reads: beside the program it would be found first.
cp "$stage/oxu_pyrel.exe" "$stage/README.txt" "$stage/oxu_pyrel.sample.toml" "$stage/zip/"
# Fixed times and order, no extra attributes: the zip of one commit is the same bytes too.
touch -d "@$SOURCE_DATE_EPOCH" "$stage/zip/"*
(cd "$stage/zip" && zip -q -X -D "$dist/$zip_name" oxu_pyrel.exe README.txt oxu_pyrel.sample.toml)

(cd "$dist" && sha256sum "$msi" "$zip_name" >SHA256SUMS)

log "release $version in $dist"
(cd "$dist" && ls -l "$msi" "$zip_name" SHA256SUMS)
echo "oxu_pyrel.exe: $(stat -c %s "$stage/oxu_pyrel.exe") bytes"
if [[ -n ${OXU_SIGN_PFX:-} ]]; then
    echo "signed with the certificate in $OXU_SIGN_PFX"
else
    echo "UNSIGNED: no certificate given (OXU_SIGN_PFX, OXU_SIGN_PASSWORD); Windows will warn" \
        "that the publisher is unknown"
fi
