#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and runs it in the foreground (Ctrl+C ends
# it). The Linux build is headless: the web server without the tray.
# The Windows program is built by scripts/test.sh (build/windows/app/oxu_pyrel.exe).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

log "packages"
install_packages linux_build
log "build"
build_linux
program=$(linux_build_dir)/app/oxu_pyrel
[[ -x $program ]] || die "$program was not built (app/ has no entry routine yet?)"
log "run $program"
exec "$program"
