/*
 * Ends a program through its tray window, found by process id and window class. ask_to_end() then
 * either posts WM_CLOSE or plays a session end in two steps: a query whose answer decides, and
 * then the notice that the session is ending. The Message codes travel in EndWay::code and pick
 * the branch.
 */
#include <windows.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/tray.h"
#include "tests/support/end_request.h"

namespace oxu::test {
namespace {

enum Message { kEndSession, kCloseApp, kClose };

// The program's tray window, waiting for it a little: the process may still be starting.
HWND tray_window_of(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    // With 20 ms between tries, 500 tries give a starting process at least ten seconds.
    for (int attempt = 0; attempt < 500 && !search.found; ++attempt) {
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                // Both must match: the process can own other top-level windows, and another
                // process can have a window of this class. Returning FALSE ends the enumeration.
                if (owner == s.pid &&
                    std::u16string_view(reinterpret_cast<char16_t*>(name)) == kTrayWindowClass) {
                    s.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return search.found;
}

}  // namespace

std::vector<EndWay> end_ways() {
    return {{"the session ends", kEndSession},
            {"an installer closes the program", kCloseApp},
            {"the window was asked to close", kClose}};
}

bool ask_to_end(int pid, const EndWay& way) {
    const HWND window = tray_window_of(static_cast<DWORD>(pid));
    if (!window)
        return false;
    if (way.code == kClose)
        return PostMessageW(window, WM_CLOSE, 0, 0) != FALSE;
    const LPARAM flags = way.code == kCloseApp ? ENDSESSION_CLOSEAPP : 0;
    DWORD_PTR answer = 0;
    // A zero return means no answer came (a hung window, or 10 seconds gone by); an answer of 0
    // means the program refused. In both cases WM_ENDSESSION is not sent.
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, flags, SMTO_ABORTIFHUNG, 10000,
                             &answer) ||
        answer == 0) {
        return false;
    }
    // Its answer comes only after the goodbye: sent without waiting for it.
    return SendNotifyMessageW(window, WM_ENDSESSION, TRUE, flags) != FALSE;
}

}  // namespace oxu::test
