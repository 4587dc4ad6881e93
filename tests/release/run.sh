#!/usr/bin/env bash
# Tests of the release that scripts/release.sh wrote (scripts/test.sh stage release_test):
#   - a second build of the commit, in another folder, gives the same oxu_pyrel.exe, and the
#     build time inside is the commit's;
#   - with a throw-away certificate the program and the installer carry valid signatures, a
#     wrong password fails the release, and the plain release is unsigned;
#   - under Wine, in a fresh prefix: install, sign-in start, upgrade, refused downgrade,
#     AUTOSTART=0, the start after an interactive install and LAUNCH=0, the close of only the
#     installed copy, uninstall, and the portable zip (tests/release/install_test.sh).
# Usage: run.sh [DIST_DIR]   (default: dist/)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

dist=$(cd "${1:-$OXU_ROOT/dist}" && pwd)
build=$OXU_ROOT/build/windows-release
second=$OXU_ROOT/build/windows-release-check
[[ -f $build/app/oxu_pyrel.exe && -f $dist/SHA256SUMS ]] ||
    die "no release in $dist (run scripts/release.sh first)"
work=$(mktemp -d "${TMPDIR:-/tmp}/oxu-release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
SOURCE_DATE_EPOCH=$(git -C "$OXU_ROOT" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

failures=0
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then printf 'ok: %s\n' "$what"; else
        printf 'FAIL: %s\n' "$what"
        failures=$((failures + 1))
    fi
}
# Runs scripts/release.sh quietly (its output goes to a log, shown when it fails).
release() { # release LOG_NAME [VARIABLE=VALUE...]
    local name=$1
    shift
    if env "$@" bash "$OXU_ROOT/scripts/release.sh" >"$work/$name.log" 2>&1; then
        tail -n 3 "$work/$name.log"
        return 0
    fi
    local status=$?
    tail -n 30 "$work/$name.log"
    return "$status"
}

log "a throw-away code-signing certificate"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=oxu_pyrel test signing" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.pfx" \
    -passout pass:throw-away
rm -f "$work/key.pem"

log "a second build of the commit in $second, signed"
release second OXU_RELEASE_BUILD_DIR="$second" OXU_DIST_DIR="$work/signed" \
    OXU_SIGN_PFX="$work/cert.pfx" OXU_SIGN_PASSWORD=throw-away
sha256sum "$build/app/oxu_pyrel.exe" "$second/app/oxu_pyrel.exe"
check "two builds of the commit give the same oxu_pyrel.exe" \
    cmp "$build/app/oxu_pyrel.exe" "$second/app/oxu_pyrel.exe"
build_time=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%S.000000000+00:00)
check "its build time is the commit's, $build_time" \
    grep -qaF "$build_time" "$build/app/oxu_pyrel.exe"

log "signatures"
unzip -p "$work/signed"/oxu_pyrel-*-windows-x64.zip oxu_pyrel.exe >"$work/signed.exe"
check "the signed program verifies against the certificate" \
    osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe"
check "the signed installer verifies against the certificate" \
    osslsigncode verify -CAfile "$work/cert.pem" -in "$(ls "$work/signed"/oxu_pyrel-*-x64.msi)"
check "the signed zip's sums verify" bash -c "cd '$work/signed' && sha256sum -c SHA256SUMS"
unzip -p "$dist"/oxu_pyrel-*-windows-x64.zip oxu_pyrel.exe >"$work/unsigned.exe"
check "without a certificate the program carries no signature" \
    bash -c "! osslsigncode verify -in '$work/unsigned.exe' >/dev/null 2>&1"
check "a wrong password fails the release instead of shipping it unsigned" \
    bash -c "! OXU_RELEASE_BUILD_DIR='$second' OXU_DIST_DIR='$work/wrong' \
        OXU_SIGN_PFX='$work/cert.pfx' OXU_SIGN_PASSWORD=wrong \
        bash '$OXU_ROOT/scripts/release.sh' >'$work/wrong.log' 2>&1"
check "... and leaves no installer or zip behind" \
    bash -c "! ls '$work/wrong'/*.msi '$work/wrong'/*.zip >/dev/null 2>&1"

log "installers of a higher and a lower version (the same program inside)"
# shellcheck source=/dev/null
source "$build/product.env"
IFS=. read -r major minor patch <<<"$OXU_VERSION"
higher=$major.$minor.$((patch + 1))
if ((patch > 0)); then
    lower=$major.$minor.$((patch - 1))
elif ((minor > 0)); then
    lower=$major.$((minor - 1)).0
else
    lower=$((major - 1)).0.0
fi
release higher OXU_INSTALLER_VERSION="$higher" OXU_DIST_DIR="$work/higher"
release lower OXU_INSTALLER_VERSION="$lower" OXU_DIST_DIR="$work/lower"

log "the installer's tables"
msi=$(ls "$dist"/oxu_pyrel-*-x64.msi)
higher_msi=$work/higher/oxu_pyrel-$higher-x64.msi
lower_msi=$work/lower/oxu_pyrel-$lower-x64.msi
signed_msi=$(ls "$work/signed"/oxu_pyrel-*-x64.msi)
table() { msiinfo export "$1" "$2" | tr -d '\r'; }
property() { table "$1" Property | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }
no_elevation() { # word count bit 8: elevated privileges are not required
    local words
    words=$(msiinfo suminfo "$msi" | sed -nE 's/^Source: ([0-9]+).*/\1/p')
    ((words & 8))
}
check "the package asks for no elevation" no_elevation
check "the Run value installs only when AUTOSTART is not 0" \
    grep -qP '^Autostart\t.*\tAUTOSTART<>"0"\t' <(table "$msi" Component)
check "a downgrade is refused with a message" grep -qP \
    '^NOT WIX_DOWNGRADE_DETECTED\tA newer version of oxu_pyrel is already installed\.' \
    <(table "$msi" LaunchCondition)
check "Add/Remove Programs gets the publisher, the version and the icon" test \
    "$(property "$msi" Manufacturer)|$(property "$msi" ProductVersion)|$(property "$msi" ARPPRODUCTICON)" \
    == "$OXU_PUBLISHER|$OXU_VERSION|oxu_pyrel.ico"
# Type 1 (a function of a DLL in the package) + 64 (its status ignored).
check "the installer's own actions come from its DLL" test \
    "$(table "$msi" CustomAction | grep -cP '^(CloseRunningCopy\t65\tInstallerActions\tCloseRunningCopy|Start(AfterInstall|AfterUpgrade)\t65\tInstallerActions\tStartInstalledCopy)\t')" -eq 3
check "... a DLL that needs only Windows' own" bash -c \
    "msiinfo extract '$msi' Binary.InstallerActions >'$work/actions.dll' &&
     bash '$OXU_ROOT/scripts/check-imports.sh' '$work/actions.dll' >/dev/null"
check "a running program is closed before files are in use, when a version is installed" \
    grep -qP '^CloseRunningCopy\tInstalled OR WIX_UPGRADE_DETECTED\t' \
    <(table "$msi" InstallExecuteSequence)
check "a fresh install with a user interface starts the program, unless LAUNCH=0" grep -qP \
    '^StartAfterInstall\tNOT Installed AND NOT WIX_UPGRADE_DETECTED AND LAUNCH<>"0" AND UILevel>3\t' \
    <(table "$msi" InstallExecuteSequence)
check "an upgrade starts the new version when it closed a running one" grep -qP \
    '^StartAfterUpgrade\tWIX_UPGRADE_DETECTED AND ClosedRunningCopy AND NOT \(REMOVE="ALL"\)\t' \
    <(table "$msi" InstallExecuteSequence)
check "AUTOSTART and LAUNCH pass from the command line" \
    grep -qxF 'AUTOSTART;LAUNCH;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' \
    <(property "$msi" SecureCustomProperties)
check "the install folder gets README.txt and the sample, under a name never read" test \
    "$(table "$msi" File | cut -f 1,3 | grep -cP '^(README\.txt\tREADME\.txt|oxu_pyrel\.sample\.toml\t.*oxu_pyrel\.sample\.toml)$')" -eq 2
check "the Start menu shortcut carries a description" grep -qP \
    '^StartMenuShortcut\tProgramMenuFolder\toxu_pyrel\t.*\tText drop server in the notification area\t' \
    <(table "$msi" Shortcut)
check "every version shares the UpgradeCode" test \
    "$(property "$msi" UpgradeCode)" == "$(property "$higher_msi" UpgradeCode)" -a \
    "$(property "$msi" UpgradeCode)" == "$(property "$lower_msi" UpgradeCode)"
check "each version has its own ProductCode, the same in every build of it" test \
    "$(property "$msi" ProductCode)" != "$(property "$higher_msi" ProductCode)" -a \
    "$(property "$msi" ProductCode)" == "$(property "$signed_msi" ProductCode)"

log "install, upgrade, downgrade, AUTOSTART=0, uninstall and the zip under Wine"
check "the install test passes" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$OXU_ROOT/scripts/wine-session.sh" \
    bash "$OXU_ROOT/tests/release/install_test.sh" "$dist" "$higher_msi" "$lower_msi"

if ((failures > 0)); then
    echo "release tests: $failures check(s) failed"
    exit 1
fi
echo "release tests: every check passed"
