#!/usr/bin/env bash
# Makes the README's pictures anew, never by hand:
#   docs/tray-menu.png      the Windows program's tray icon with its menu open, under Wine on a
#                           virtual display (Xvfb), clicked with the right mouse button
#   docs/settings-page.png  the settings page that program serves, in Debian's headless Chromium
#   docs/overlay.png        the overlay page (GET /overlay) over a dark and a light background,
#                           in Debian's headless Chromium
#   docs/taskbar-icons.png  the icon in the notification area of a dark and of a light taskbar,
#                           under Wine as above
# Installs what is missing and builds the Windows program first (ccache makes that quick).
# Usage: pictures.sh
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly WIDTH=800 HEIGHT=600 # the virtual screen and Wine's desktop on it

# Starts the Windows program in the background (its id in $program) and waits until it serves.
start_program() {
    local build=$1 port=$2
    OXU_PYREL_ADDRESS=127.0.0.1 OXU_PYREL_PORT=$port wine "$build/app/oxu_pyrel.exe" \
        >>"$WINEPREFIX/program.log" 2>&1 &
    program=$!
    /usr/bin/python3 - "http://127.0.0.1:$port" <<'PY'
import sys, time, urllib.request
for _ in range(600):
    try:
        urllib.request.urlopen(sys.argv[1] + "/favicon.ico", timeout=5).read()
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("the program does not answer at " + sys.argv[1])
PY
}

stop_program() {
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
}

# Inside the Wine session: Wine's desktop with its taskbar and notification area, the program
# on it, the page's picture while it serves, then a right click on the icon and the picture of
# the screen's corner.
inside_session() {
    local docs=$1 build=$2 port=$3 python=/usr/bin/python3
    # Every program of this prefix runs on one virtual desktop; the one named "shell" has a
    # taskbar. It takes effect for a new wineserver.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d shell /f >/dev/null
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v shell /d "${WIDTH}x${HEIGHT}" /f >/dev/null
    wineserver -k || true
    wineserver -w

    # A target file with a text in it, so that the page shows a verdict and a content.
    local target_dir="$WINEPREFIX/drive_c/users/Public/Documents"
    mkdir -p "$target_dir"
    printf 'Now playing: Blue in Green\n' >"$target_dir/now-playing.txt"

    local program
    start_program "$build" "$port"
    "$python" - "http://127.0.0.1:$port" <<'PY'
import sys, urllib.request, urllib.parse
form = urllib.parse.urlencode({"location": r"C:\users\Public\Documents\now-playing.txt"}).encode()
urllib.request.urlopen(urllib.request.Request(sys.argv[1] + "/", data=form,
                       headers={"Host": "localhost"}), timeout=30).read()
PY
    # The first start of a fresh profile shows the first-run notice; the pictures are of a
    # program in everyday use, started again with its location stored.
    stop_program
    start_program "$build" "$port"
    OXU_PAGE_URL="http://localhost:$port/" OXU_PICTURE="$docs/settings-page.png" \
        node "$OXU_ROOT/tests/browser/settings_page_picture.mjs"
    OXU_OVERLAY_URL="http://localhost:$port/overlay?size=40" OXU_PICTURE="$docs/overlay.png" \
        node "$OXU_ROOT/tests/browser/overlay_picture.mjs"

    # The icon is the dark spot at the right end of the taskbar (Wine does not tell where a
    # notification-area icon is); click its middle with the right button, as a user does.
    local point
    point=$("$python" - <<'PY'
import os, sys, time
from PIL import ImageGrab
for _ in range(600):
    screen = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("L")
    strip = screen.crop((screen.width - 80, screen.height - 20, screen.width, screen.height))
    dark = [(x, y) for y in range(strip.height) for x in range(strip.width)
            if strip.getpixel((x, y)) < 80]
    if len(dark) > 10:
        xs = [x for x, _ in dark]
        ys = [y for _, y in dark]
        print((min(xs) + max(xs)) // 2 + screen.width - 80, (min(ys) + max(ys)) // 2 + screen.height - 20)
        sys.exit(0)
    time.sleep(0.1)
sys.exit("no icon at the right end of the taskbar")
PY
)
    # shellcheck disable=SC2086
    xdotool mousemove ${point} click 3
    wine "$build/tests/windows/popup_menu_wait.exe" || die "the tray menu did not open"
    "$python" - "$docs/tray-menu.png" <<'PY'
import os, sys
from PIL import Image, ImageGrab
screen = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
# The menu opens above the cursor: the screen's corner holds it, the icon and the taskbar.
corner = screen.crop((screen.width - 240, screen.height - 110, screen.width, screen.height))
corner = corner.resize((corner.width * 2, corner.height * 2), Image.NEAREST)
corner.quantize(colors=32).save(sys.argv[1], optimize=True)
PY
    stop_program
    taskbar_pictures "$docs" "$build" "$port"
}

# The icon on a dark and on a light taskbar, side by side. Wine draws its taskbar in the system's
# colours, so these are set to Windows 11's dark and light taskbar colours (window, menu and
# button face alike: which one the taskbar takes depends on Wine's version), and
# SystemUsesLightTheme tells the program which taskbar it is on, as Windows does.
taskbar_pictures() {
    local docs=$1 build=$2 port=$3 python=/usr/bin/python3
    local shots="$WINEPREFIX/taskbar-shots" tone light face colour
    mkdir -p "$shots"
    for tone in dark light; do
        if [[ $tone == dark ]]; then light=0 face="32 32 32"; else light=1 face="243 243 243"; fi
        for colour in Window Menu ButtonFace; do
            wine reg add 'HKCU\Control Panel\Colors' /v "$colour" /d "$face" /f >/dev/null
        done
        wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
            /v SystemUsesLightTheme /t REG_DWORD /d "$light" /f >/dev/null
        wineserver -k || true
        wineserver -w
        start_program "$build" "$port"
        "$python" - "$shots/$tone.png" <<'PY'
import os, sys, time
from PIL import ImageGrab
# The icon came before the first request was served; give the taskbar time to draw it.
time.sleep(3)
screen = ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")
screen.crop((screen.width - 120, screen.height - 20, screen.width, screen.height)).save(sys.argv[1])
PY
        stop_program
    done
    "$python" - "$shots/dark.png" "$shots/light.png" "$docs/taskbar-icons.png" <<'PY'
import sys
from PIL import Image
dark, light = (Image.open(path) for path in sys.argv[1:3])
gap = 8
sheet = Image.new("RGB", (dark.width + gap + light.width, dark.height), "white")
sheet.paste(dark, (0, 0))
sheet.paste(light, (dark.width + gap, 0))
sheet = sheet.resize((sheet.width * 3, sheet.height * 3), Image.NEAREST)
sheet.quantize(colors=32).save(sys.argv[3], optimize=True)
PY
}

main() {
    if [[ ${1:-} == --inside-session ]]; then
        shift
        inside_session "$@"
        return
    fi
    local packages_for=(windows_build windows_test browser_test pictures)
    install_packages "${packages_for[@]}"
    build_windows
    local browser="$OXU_ROOT/tests/browser"
    if [[ ! -d $browser/node_modules/playwright-core ]]; then
        (cd "$browser" && npm ci --no-audit --no-fund)
    fi
    local port
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p "$OXU_ROOT/docs"
    xvfb-run -a -s "-screen 0 ${WIDTH}x${HEIGHT}x24" \
        bash "$OXU_ROOT/scripts/wine-session.sh" \
        bash "$OXU_ROOT/scripts/pictures.sh" --inside-session "$OXU_ROOT/docs" "$(windows_build_dir)" "$port"
    ls -l "$OXU_ROOT/docs/tray-menu.png" "$OXU_ROOT/docs/settings-page.png" \
        "$OXU_ROOT/docs/overlay.png" "$OXU_ROOT/docs/taskbar-icons.png"
}

main "$@"
