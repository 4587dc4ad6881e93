// The program itself, entry routine and all, facing a notification area that refuses its icon
// until the test says it is ready: what a program started at sign-in meets when it comes up
// before Explorer's notification area.
//
//   OXU_TEST_AREA_READY_EVENT  name of a manual-reset event: while it is not set, every attempt
//                              to add the icon is refused
//   OXU_TEST_ICON_RETRY_MS     interval between attempts (default: the program's own)
//   OXU_TEST_ICON_RETRY_COUNT  attempts after the first refusal (default: the program's own)
//
// Each attempt prints "icon add refused" or "icon add allowed" on standard error, each picture
// the notification area takes "icon picture shown: dark" or "...: light", and each notice it
// takes "notice shown: <title>", and each tooltip it takes "icon tooltip: <text>".
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/entry.h"
#include "platform/tray.h"

namespace {

std::optional<std::wstring> variable(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    if (length == 0 || length >= 1024) {
        return std::nullopt;
    }
    return std::wstring(value, length);
}

}  // namespace

int main() {
    oxu::TrayTestSeam seam;
    if (const auto ms = variable(L"OXU_TEST_ICON_RETRY_MS")) {
        seam.retry.interval_ms = static_cast<unsigned>(std::stoul(*ms));
    }
    if (const auto count = variable(L"OXU_TEST_ICON_RETRY_COUNT")) {
        seam.retry.attempts = static_cast<unsigned>(std::stoul(*count));
    }
    const auto event_name = variable(L"OXU_TEST_AREA_READY_EVENT");
    const HANDLE ready = event_name ? OpenEventW(SYNCHRONIZE, FALSE, event_name->c_str()) : nullptr;
    if (!ready) {
        std::fprintf(stderr, "OXU_TEST_AREA_READY_EVENT names no event\n");
        return 2;
    }
    seam.allow_add = [ready] {
        const bool allowed = WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
        std::fputs(allowed ? "icon add allowed\n" : "icon add refused\n", stderr);
        std::fflush(stderr);
        return allowed;
    };
    seam.picture_shown = [](oxu::TrayPicture picture) {
        std::fputs(picture == oxu::TrayPicture::light ? "icon picture shown: light\n"
                                                      : "icon picture shown: dark\n",
                   stderr);
        std::fflush(stderr);
    };
    seam.notice_shown = [](std::string_view title) {
        std::fprintf(stderr, "notice shown: %.*s\n", static_cast<int>(title.size()), title.data());
        std::fflush(stderr);
    };
    seam.tooltip_shown = [](std::string_view text) {
        std::fprintf(stderr, "icon tooltip: %.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
    };
    oxu::set_tray_test_seam(std::move(seam));
    oxu::app::run_entry();
}
