/*
 * Polls the top-level windows for a visible dialog of the program, reads its caption and text as
 * UTF-8, and presses OK for the user. The wait ends without a result when the program stops or the
 * hang guard runs out.
 */
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/error_box.h"

namespace oxu::test {
namespace {

std::string narrow(const wchar_t* text) {
    // Given -1, the call counts the terminating zero too: "ab" measures 3, an empty text 1, and a
    // failure gives 0. So 1 or less means there is nothing to convert.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

// A visible dialog window (a message box's class) of process `pid`.
HWND visible_box_of(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (owner == s.pid && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

std::optional<std::string> wait_for_error_box(Program& program, std::string_view title) {
    const auto pid = static_cast<DWORD>(program.process_id());
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    HWND box = nullptr;
    while (!(box = visible_box_of(pid))) {
        // Checked only after a search found no box, so each round looks for the box before giving
        // up.
        if (!program.running() || std::chrono::steady_clock::now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A box counts once it is on screen: before that its texts may not be set yet.
    wchar_t buffer[2048] = {};
    GetWindowTextW(box, buffer, 2048);
    const std::string caption = narrow(buffer);
    // Cleared so that a failed read of the text cannot return the caption a second time.
    buffer[0] = L'\0';
    GetDlgItemTextW(box, 0xFFFF, buffer, 2048);  // the box's static text
    const std::string text = narrow(buffer);
    // Posted before the caption is compared: a box with another title is dismissed too, and does
    // not keep the program waiting.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    if (caption != title)
        return std::nullopt;
    return caption + ": " + text;
}

}  // namespace oxu::test
