#!/usr/bin/env bash
# Runs the browser tests against a built Linux program in Debian's headless Chromium.
# Installs what is missing: the chromium package, and playwright-core (pinned in
# package-lock.json) from npm into tests/browser/node_modules.
# Usage: run.sh [PROGRAM]   (default: build/linux/app/oxu_pyrel)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$(realpath "${1:-$root/build/linux/app/oxu_pyrel}")
[[ -x $program ]] || { echo "browser tests: no program at $program (build Linux first)" >&2; exit 1; }

if [[ ! -x /usr/bin/chromium ]]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium
fi
if [[ ! -d $here/node_modules/playwright-core ]]; then
    (cd "$here" && npm ci --no-audit --no-fund)
fi
cd "$here"
OXU_PROGRAM=$program exec node --test --test-concurrency=1 settings_page.test.mjs cross_site.test.mjs \
    network_address.test.mjs \
    unasked_drops.test.mjs overlay.test.mjs
