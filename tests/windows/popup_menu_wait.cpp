// Waits until a popup menu is on screen and has had a moment to draw; exits 1 when none appears
// within a minute. scripts/pictures.sh runs it after clicking the tray icon, to know when the
// menu is there to be pictured.
#include <windows.h>

#include <cstdio>

int main() {
    for (int waited = 0; waited < 600; ++waited, Sleep(100)) {
        const HWND menu = FindWindowW(L"#32768", nullptr);
        if (menu && IsWindowVisible(menu)) {
            Sleep(500);
            return 0;
        }
    }
    std::fprintf(stderr, "no popup menu on screen\n");
    return 1;
}
