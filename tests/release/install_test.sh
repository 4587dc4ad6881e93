#!/usr/bin/env bash
# Installs, upgrades, refuses a downgrade, starts and removes the release under Wine, and runs
# the portable zip. Runs inside scripts/wine-session.sh (a fresh, throw-away prefix) on a
# display (xvfb-run); tests/release/run.sh starts it.
# Usage: install_test.sh DIST_DIR HIGHER.msi LOWER.msi
#   DIST_DIR holds the release (msi, zip, SHA256SUMS); HIGHER and LOWER are the same program
#   packed as installers of a higher and a lower version.
set -euo pipefail

dist=$(cd "${1:?usage: install_test.sh DIST_DIR HIGHER.msi LOWER.msi}" && pwd)
higher=${2:?}
lower=${3:?}
[[ ${OXU_WINE_SESSION:-} == 1 && -n ${WINEPREFIX:-} ]] ||
    {
        echo "install_test: run it through scripts/wine-session.sh" >&2
        exit 2
    }

msi=$(ls "$dist"/oxu_pyrel-*-x64.msi)
zip=$(ls "$dist"/oxu_pyrel-*-windows-x64.zip)
version=$(basename "$msi")
version=${version#oxu_pyrel-}
version=${version%-x64.msi}

# A command that fails outside a check ends the test; say where.
trap 'echo "install_test: line $LINENO: a command failed with status $?" >&2' ERR

failures=0
# Each step says when it began, so that a slow or stuck Wine shows in the log.
step() { printf '\n--- %s (at %d s)\n' "$*" "$SECONDS"; }
pass() { printf 'ok: %s\n' "$*"; }
fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# Windows folders as Linux paths.
win_to_unix() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
win_env() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
profile=$(win_to_unix "$(win_env USERPROFILE)")
local_app_data=$(win_to_unix "$(win_env LOCALAPPDATA)")
app_data=$(win_to_unix "$(win_env APPDATA)")
unix_temp=$(mktemp -d "${TMPDIR:-/tmp}/oxu-install.XXXXXX")
install_dir=$local_app_data/Programs/oxu_pyrel
program=$install_dir/oxu_pyrel.exe
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/oxu_pyrel.lnk"
database=$profile/oxu/oxu_pyrel.db
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
[[ -d $profile && -n $local_app_data ]] || {
    echo "install_test: cannot find the prefix's profile folders" >&2
    exit 1
}

# The data of one registry value, or status 1 when it is absent.
reg_value() {
    local line
    line=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -E "^ +$2 +REG_") || return 1
    sed -E "s/^ +$2 +REG_[A-Z_]+ +//" <<<"$line"
}

no_run_value() { ! reg_value "$run_key" oxu_pyrel >/dev/null; }

# Wine's record of each installed per-user product named oxu_pyrel: one line per product,
# "<packed product code> <version as Windows Installer packs it>".
products() {
    wine reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY_/ { key = $0; sub(/.*\\/, "", key); name = ""; version = "" }
             $1 == "ProductName" && $3 == "oxu_pyrel" { found[key] = 1 }
             $1 == "Version" { versions[key] = $3 }
             END { for (k in found) print k, versions[k] }'
}

# 1.2.3 as Windows Installer records it: major << 24 | minor << 16 | build.
packed_version() {
    local IFS=.
    # shellcheck disable=SC2086
    set -- $1
    printf '0x%x\n' $((($1 << 24) | ($2 << 16) | $3))
}

msi_version() {
    local name
    name=$(basename "$1")
    name=${name#oxu_pyrel-}
    echo "${name%-x64.msi}"
}

msiexec() { # msiexec ARGS...: prints and returns msiexec's status (its low 8 bits, as bash sees it)
    local status=0
    wine msiexec "$@" >/dev/null 2>&1 || status=$?
    echo "msiexec $* -> status $status"
    return "$status"
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until the server on PORT answers anything over HTTP (before a location is set, a drop
# to the default one may well answer 500), at most 90 s.
wait_for_server() {
    local port=$1 i
    for ((i = 0; i < 180; i++)); do
        [[ $(curl -sS -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/favicon.ico" \
            2>/dev/null) == [1-5]?? ]] && return 0
        sleep 0.5
    done
    return 1
}

# The oxu_pyrel.exe processes of this prefix (other prefixes on the machine may run their own).
our_programs() {
    local pid
    for pid in $(pgrep -f 'oxu_pyrel\.exe'); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "$pid"
    done
    return 0
}

stop_program() {
    wine taskkill /f /im oxu_pyrel.exe >/dev/null 2>&1 || true
    local i
    for ((i = 0; i < 40; i++)); do
        [[ -n $(our_programs) ]] || return 0
        sleep 0.25
    done
    echo "oxu_pyrel.exe did not end" >&2
}
trap stop_program EXIT

# Waits (up to 10 s) until none of the given process ids runs; none_running: none of the
# programs of this prefix that run now.
none_running_of() {
    local i pid alive
    for ((i = 0; i < 40; i++)); do
        alive=
        # A process that has ended but is not reaped yet has no command line.
        for pid in "$@"; do grep -q . "/proc/$pid/cmdline" 2>/dev/null && alive=1; done
        [[ -z $alive ]] && return 0
        sleep 0.25
    done
    return 1
}
none_running() {
    local -a pids
    mapfile -t pids < <(our_programs)
    none_running_of "${pids[@]}"
}
pending_renames() {
    wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
        /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' | grep -i 'oxu_pyrel' || true
}

# Sets the target location through the settings form and drops TEXT; checks the file.
drop_and_check() {
    local port=$1 text=$2 target_win target_unix
    target_win="$(win_env USERPROFILE)\\target.txt"
    target_unix=$profile/target.txt
    rm -f "$target_unix"
    : >"$target_unix"
    curl -fsS -o /dev/null --data-urlencode "location=$target_win" "http://127.0.0.1:$port/" ||
        return 1
    curl -fsS -o /dev/null "http://127.0.0.1:$port/yo?name=$text" || return 1
    [[ $(cat "$target_unix") == "$text" ]]
}

expected_build_time=$(TZ=UTC date -d "@${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release build time}" \
    +%Y-%m-%dT%H:%M:%S.000000000+00:00)

step "quiet install of $(basename "$msi")"
check "msiexec /i /qn succeeds" msiexec /i "$msi" /qn
check "the program is in %LOCALAPPDATA%\\Programs\\oxu_pyrel" test -f "$program"
check "the installed program is the zip's program" \
    cmp -s "$program" <(unzip -p "$zip" oxu_pyrel.exe)
check "README.txt and the sample settings are in the install folder" \
    test -f "$install_dir/README.txt" -a -f "$install_dir/oxu_pyrel.sample.toml"
check "... and no oxu_pyrel.toml, which the program would read" test ! -e "$install_dir/oxu_pyrel.toml"
check "a quiet install leaves the program stopped" test -z "$(our_programs)"
check "the Start menu shortcut exists" test -f "$shortcut"
check "the shortcut carries its description" python3 - "$shortcut" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if "Text drop server in the notification area".encode("utf-16-le") in data else 1)
EOF
# The .lnk holds its working folder as UTF-16 text.
check "the shortcut's working folder is the install folder" python3 - "$shortcut" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if "AppData\\Local\\Programs\\oxu_pyrel".encode("utf-16-le") in data else 1)
EOF
run_value=$(reg_value "$run_key" oxu_pyrel || true)
echo "Run value: $run_value"
check "the Run value starts the installed program" \
    test "$run_value" == "\"$(win_env LOCALAPPDATA)\\Programs\\oxu_pyrel\\oxu_pyrel.exe\""
mapfile -t installed < <(products)
echo "product records: ${installed[*]:-none}"
check "one product record, version $version" \
    test "${#installed[@]}" -eq 1 -a "${installed[0]#* }" == "$(packed_version "$version")"
if uninstall=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -i -m1 'oxu_pyrel'); then
    echo "Uninstall entry: $uninstall"
else
    echo "NOT SHOWN BY WINE: no ...\\CurrentVersion\\Uninstall entry (Wine writes none for a" \
        "per-user product; Windows lists it in Apps & features from its installer records)"
fi

step "sign in again: a new Wine session, whose wineboot starts what the Run value names"
# Started at sign-in the program runs in the Windows folder; the settings folder's
# configuration is what it must read then.
port=$(free_port)
profile_config=$profile/oxu/oxu_pyrel.toml
mkdir -p "$profile/oxu"
printf '[default]\naddress = "127.0.0.1"\nport = %s\n' "$port" >"$profile_config"
signin_port=$port
wineserver -k || true
wineserver -w || true
status=0
wine wineboot >/dev/null 2>&1 || status=$?
echo "wineboot -> status $status"
check "it serves on port $port, from %USERPROFILE%\\oxu\\oxu_pyrel.toml" wait_for_server "$port"
check "a drop writes the target file" drop_and_check "$port" run-value
check "the settings page shows the commit's time as the build time ($expected_build_time)" \
    bash -c "curl -fsS -H 'Host: localhost' http://127.0.0.1:$port/ | grep -qF '$expected_build_time'"
check "the settings database exists" test -f "$database"
started=$(our_programs | head -n 1)
if [[ -n $started ]]; then
    echo "started: $(tr '\0' ' ' <"/proc/$started/cmdline" | tr -s ' '), working folder" \
        "$(readlink "/proc/$started/cwd")"
fi
stop_program


step "upgrade to $(basename "$higher")"
check "msiexec /i /qn of the higher version succeeds" msiexec /i "$higher" /qn
check "none ran before, so the new version is not started" test -z "$(our_programs)"
mapfile -t installed < <(products)
echo "product records: ${installed[*]:-none}"
check "one product record, now version $(msi_version "$higher")" \
    test "${#installed[@]}" -eq 1 -a "${installed[0]#* }" == "$(packed_version "$(msi_version "$higher")")"
check "one program in the install folder" \
    test "$(find "$local_app_data/Programs" -iname 'oxu_pyrel*.exe' | wc -l)" -eq 1 -a -f "$program"
check "the Run value is still there" reg_value "$run_key" oxu_pyrel

step "downgrade to $(basename "$lower")"
status=0
msiexec /i "$lower" /qn || status=$?
# 1603 (fatal error during installation), of which bash sees the low 8 bits.
check "msiexec refuses the lower version with 1603" test "$status" -eq $((1603 & 255))
mapfile -t installed < <(products)
echo "product records: ${installed[*]:-none}"
check "the higher version stays the one product" \
    test "${#installed[@]}" -eq 1 -a "${installed[0]#* }" == "$(packed_version "$(msi_version "$higher")")"
check "the program stays" test -f "$program"
echo "NOT SHOWN BY WINE: the refusal's message (a quiet install shows none, and Wine's" \
    "verbose log leaves it out); run.sh checks it in the package's LaunchCondition table"

step "uninstall"
check "msiexec /x /qn succeeds" msiexec /x "$higher" /qn
check "the program is gone" test ! -e "$program"
check "the install folder is gone" test ! -e "$install_dir"
check "the shortcut is gone" test ! -e "$shortcut"
check "the Run value is gone" no_run_value
mapfile -t installed < <(products)
check "no product record is left" test "${#installed[@]}" -eq 0
check "the settings database is kept" test -f "$database"
check "the configuration in the settings folder is kept" test -f "$profile_config"

step "quiet install with AUTOSTART=0"
check "msiexec /i AUTOSTART=0 /qn succeeds" msiexec /i "$msi" AUTOSTART=0 /qn
check "the program is installed" test -f "$program"
check "the shortcut is installed" test -f "$shortcut"
check "there is no Run value" no_run_value
check "msiexec /x /qn succeeds" msiexec /x "$msi" /qn
check "the program is gone" test ! -e "$program"

step "install with a user interface, as a double-click does"
# The program then comes up on the port of the settings folder's configuration.
check "msiexec /i succeeds" msiexec /i "$msi"
check "the program was started: it serves on port $port" wait_for_server "$port"
started=$(our_programs | head -n 1)
echo "started: ${started:-none}, working folder $(readlink "/proc/$started/cwd" 2>/dev/null)"
check "... from the install folder, where the Start menu starts it" \
    test -n "$started" -a "$(readlink "/proc/$started/cwd" 2>/dev/null)" -ef "$install_dir"
check "msiexec /x /qn succeeds" msiexec /x "$msi" /qn
check "the removal closed it" none_running_of "$started"

step "install with a user interface and LAUNCH=0"
check "msiexec /i LAUNCH=0 succeeds" msiexec /i "$msi" LAUNCH=0
check "the program is installed" test -f "$program"
check "it was not started" test -z "$(our_programs)"
check "msiexec /x /qn succeeds" msiexec /x "$msi" /qn

step "upgrade and uninstall while the program runs (it is not quit first)"
# The program as the Start menu starts it, in its folder, on the port of the settings folder's
# configuration; what it prints goes to a file.
running_output=$unix_temp/running.out
check "msiexec /i /qn of $(basename "$msi") succeeds" msiexec /i "$msi" /qn
(cd "$install_dir" && wine oxu_pyrel.exe >"$running_output" 2>&1 &)
check "the installed program serves on port $port" wait_for_server "$port"
before=$(our_programs | sed -n 1p)
echo "running before the upgrade: ${before:-none}"
check "a drop writes the target file" drop_and_check "$port" before-upgrade
# A copy from the zip in a folder of its own, on another port: not the installer's to close.
other=$unix_temp/other
other_port=$(free_port)
mkdir -p "$other"
unzip -q "$zip" oxu_pyrel.exe -d "$other"
printf '[default]\naddress = "127.0.0.1"\nport = %s\n' "$other_port" >"$other/oxu_pyrel.toml"
(cd "$other" && wine oxu_pyrel.exe >/dev/null 2>&1 &)
check "a copy from the zip serves on port $other_port" wait_for_server "$other_port"
other_pid=$(our_programs | grep -vxF "$before" | head -n 1)
echo "the zip's copy: ${other_pid:-none}"
upgrade_log=$unix_temp/upgrade.log
status=0
msiexec /i "$higher" /qn /l*v "$(winepath -w "$upgrade_log" | tr -d '\r')" || status=$?
# 3010 (a restart is needed to finish) would be 194 here.
check "the upgrade succeeds without asking for a restart" test "$status" -eq 0
check "the running program said goodbye for the window's close" \
    grep -qF "Goodbye: the window was asked to close" "$running_output"
check "... and ended" none_running_of "$before"
closed=$(tr -d '\0' <"$upgrade_log" 2>/dev/null | grep -a -m1 'CloseRunningCopy: ' || true)
echo "installer log: ${closed:-nothing from CloseRunningCopy}"
check "the installer asked one copy to close and waited until it ended" \
    grep -qE 'asked 1 copy of .* to close; ended after [0-9]+ ms' <<<"$closed"
check "the zip's copy still runs and serves" \
    bash -c "grep -q . /proc/$other_pid/cmdline && curl -sS -o /dev/null http://127.0.0.1:$other_port/favicon.ico"
check "the new version serves on port $port" wait_for_server "$port"
after=$(our_programs | grep -vxF "$other_pid" | sed -n 1p)
echo "running after the upgrade: ${after:-none}"
check "it is a new process" test -n "$after" -a "$after" != "$before"
mapfile -t installed < <(products)
check "one product record, now version $(msi_version "$higher")" \
    test "${#installed[@]}" -eq 1 -a "${installed[0]#* }" == "$(packed_version "$(msi_version "$higher")")"
check "the installed program is whole" cmp -s "$program" <(unzip -p "$zip" oxu_pyrel.exe)
check "no file waits to be replaced at the next restart" test -z "$(pending_renames)"
check "the settings page answers with the commit's build time" \
    bash -c "curl -fsS -H 'Host: localhost' http://127.0.0.1:$port/ | grep -qF '$expected_build_time'"
check "a drop writes the target file" drop_and_check "$port" after-upgrade
status=0
msiexec /x "$higher" /qn || status=$?
check "the uninstall succeeds without asking for a restart" test "$status" -eq 0
check "the program has ended" none_running_of "$after"
check "the zip's copy still runs and serves" \
    bash -c "grep -q . /proc/$other_pid/cmdline && curl -sS -o /dev/null http://127.0.0.1:$other_port/favicon.ico"
stop_program
check "the program is gone" test ! -e "$program"
check "the install folder is gone" test ! -e "$install_dir"
check "the Run value is gone" no_run_value
mapfile -t installed < <(products)
check "no product record is left" test "${#installed[@]}" -eq 0
check "no file waits to be removed at the next restart" test -z "$(pending_renames)"
echo "NOT SHOWN BY WINE: the Restart Manager (Wine's installer does not use it), so neither its" \
    "close (WM_ENDSESSION with ENDSESSION_CLOSEAPP) nor its restart of a program registered with" \
    "RegisterApplicationRestart is exercised here; the installer's own close through the window is"

step "portable zip"
unpacked=$unix_temp/zip
check "SHA256SUMS verifies" bash -c "cd '$dist' && sha256sum -c SHA256SUMS"
check "the zip unpacks" unzip -q "$zip" -d "$unpacked"
ls -l "$unpacked"
check "the zip holds the program, README.txt and oxu_pyrel.sample.toml" \
    test -f "$unpacked/oxu_pyrel.exe" -a -f "$unpacked/README.txt" -a -f "$unpacked/oxu_pyrel.sample.toml"
check "... and no oxu_pyrel.toml, which the program would read" test ! -e "$unpacked/oxu_pyrel.toml"
# The sample copied to oxu_pyrel.toml with every setting switched on, on a free port: it must
# be a valid configuration, and, found in the working folder, it wins over the one in the
# settings folder.
port=$(free_port)
sed -E -e 's/^# ([a-z_]+ = )/\1/' -e "s/^port = 8000/port = $port/" \
    "$unpacked/oxu_pyrel.sample.toml" >"$unpacked/oxu_pyrel.toml"
grep -E '^[a-z_]+ = ' "$unpacked/oxu_pyrel.toml"
(cd "$unpacked" && OXU_PYREL_ADDRESS=127.0.0.1 wine oxu_pyrel.exe >/dev/null 2>&1 &)
check "the zip's program, started in its folder, serves on the sample's port $port" \
    wait_for_server "$port"
check "a drop writes the target file" drop_and_check "$port" portable
stop_program

step "the session ends while drops and posts are under way"
# Last: Wine's installer service does not come back in this prefix once the session has ended.
check "msiexec /i /qn succeeds" msiexec /i "$msi" /qn
# The installed program as the Start menu starts it, what it prints going to a file.
session_output=$unix_temp/session.out
(cd "$install_dir" && wine oxu_pyrel.exe >"$session_output" 2>&1 &)
check "the installed program serves on port $signin_port" wait_for_server "$signin_port"
# Clients that drop and post until they are refused, each noting what was answered.
load=$unix_temp/load
mkdir -p "$load"
target_unix=$profile/target.txt
target_win="$(win_env USERPROFILE)\\target.txt"
rows() { sqlite3 -readonly "$database" 'SELECT count(*) FROM settings'; }
rows_before=$(rows)
for client in 1 2; do
    (
        i=0
        while text=client$client-$i-$(printf 'x%.0s' {1..200}) &&
            curl -fsS -o /dev/null "http://127.0.0.1:$signin_port/yo?name=$text" 2>/dev/null; do
            echo "$text" >>"$load/drops"
            i=$((i + 1))
        done
    ) &
done
(
    while curl -fsS -o /dev/null --data-urlencode "location=$target_win" \
        "http://127.0.0.1:$signin_port/" 2>/dev/null; do
        echo answered >>"$load/posts"
    done
) &
sleep 2
mapfile -t session_pids < <(our_programs)
echo "running: ${session_pids[*]}"
status=0
wine wineboot --end-session >/dev/null 2>&1 || status=$?
echo "wineboot --end-session -> status $status"
wait
if none_running_of "${session_pids[@]}"; then pass "the program has ended"; else
    fail "the program has ended; still there:"
    for pid in "${session_pids[@]}"; do cat "/proc/$pid/stat" 2>/dev/null; echo; done
fi
check "it names the reason: Goodbye: the session ends" \
    grep -qF "Goodbye: the session ends" "$session_output"
check "no request in progress was cut" bash -c "! grep -qF 'were cut' '$session_output'"
answered_posts=$(wc -l <"$load/posts" 2>/dev/null || echo 0)
answered_drops=$(wc -l <"$load/drops" 2>/dev/null || echo 0)
echo "answered before the end: $answered_posts posts, $answered_drops drops; rows $rows_before -> $(rows)"
check "every answered post is a row" test "$(rows)" -eq $((rows_before + answered_posts))
check "the database is intact" test "$(sqlite3 -readonly "$database" 'PRAGMA integrity_check')" == ok
check "the target holds one whole text that was answered" \
    grep -qxF -- "$(cat "$target_unix")" "$load/drops"
check "no temporary file is left beside the target" \
    test -z "$(find "$profile" -maxdepth 1 -name 'target.txt?*' -print -quit)"
rm -rf "$unix_temp"

printf '\n'
if ((failures > 0)); then
    echo "install_test: $failures check(s) failed"
    exit 1
fi
echo "install_test: every check passed"
