#!/usr/bin/env bash
# Whether TransmitFile under Wine keeps memory it should give back: builds
# bench/transmit_file_probe.cpp with mingw-w64 and runs it in a throw-away Wine prefix on a
# virtual display, four ways (TransmitFile or 16 KiB pieces with WSASend; every byte read by the
# client, or the connection closed after 4 KiB), each sending the program's icon ROUNDS times.
# Prints the working set after the first tenth of the sends (the warm-up) and at the end of each
# way (Wine 8 reports no private bytes), the growth per send in between, and how many sends
# failed or were never reported by the completion port.
#
#   bash bench/transmit_file.sh [ROUNDS]     (default 200; needs bash scripts/test.sh windows_build)
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

install_packages windows_build >&2
install_packages windows_test >&2

rounds=${1:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/oxu-transmit.XXXXXX")
trap 'rm -rf "$work"' EXIT

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -static \
    "$OXU_ROOT/bench/transmit_file_probe.cpp" -o "$work/transmit_file_probe.exe" \
    -lws2_32 -lmswsock -lpsapi
cp "$OXU_ROOT/assets/pyrel.ico" "$work/icon.ico"

cat >"$work/ways.sh" <<EOF
set -euo pipefail
cd "$work"
echo "| way | working set KiB after $((rounds / 10)) sends | after $rounds | KiB per send in between | sends that failed | not reported within 5 s |"
echo "|---|---:|---:|---:|---:|---:|"
for way in "transmit whole" "transmit cut" "send whole" "send cut"; do
    out=\$(wine ./transmit_file_probe.exe icon.ico $rounds \$way | tr -d '\r')
    first=\$(sed -n 's/^$((rounds / 10)) [0-9]* \([0-9]*\)\$/\1/p' <<<"\$out")
    last=\$(sed -n 's/^$rounds [0-9]* \([0-9]*\)\$/\1/p' <<<"\$out")
    failed=\$(sed -n 's/^sends that failed: \([0-9]*\) .*/\1/p' <<<"\$out")
    lost=\$(sed -n 's/.*not reported within 5 s: \([0-9]*\)\$/\1/p' <<<"\$out")
    awk -v w="\$way" -v a="\$first" -v b="\$last" -v f="\$failed" -v l="\$lost" -v n=$rounds \
        'BEGIN { printf "| %s | %d | %d | %.1f | %d | %d |\n", w, a, b, (b - a) / (n - n / 10), f, l }'
done
EOF
xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$OXU_ROOT/scripts/wine-session.sh" bash "$work/ways.sh" | grep '^|'
