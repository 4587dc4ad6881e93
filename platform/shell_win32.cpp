#include <windows.h>
// windows.h first: shellapi.h and objbase.h need its types.
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/os_error.h"
#include "platform/shell.h"

namespace oxu {
namespace {

std::wstring as_wchar(const std::u16string& text) {
    // The terminating zero unit comes along; std::wstring adds its own after it, harmless.
    return std::wstring(text.begin(), text.end());
}

// The shell may hand the address to COM components, which want the calling thread in a
// single-threaded apartment. Joins one when the thread has none and leaves it afterwards.
class ComApartment {
  public:
    ComApartment() {
        const HRESULT hr =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        joined_ = hr == S_OK || hr == S_FALSE;
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (joined_) {
            CoUninitialize();
        }
    }

  private:
    bool joined_ = false;
};

}  // namespace

Status shell_open(std::string target) {
    const auto file = to_wide_strict(target);
    if (!file) {
        return std::unexpected(file.error());
    }
    const std::wstring wide_file = as_wchar(*file);
    const std::wstring verb = as_wchar(to_wide("open"));
    const ComApartment apartment;
    const HINSTANCE result =
        ShellExecuteW(nullptr, verb.c_str(), wide_file.c_str(), nullptr, nullptr, SW_SHOW);
    // Values of 32 or less are the old-style error codes; GetLastError holds the real cause.
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        return std::unexpected(last_os_error());
    }
    return {};
}

Result<int> show_message_box(std::string_view text) {
    const std::wstring wide = as_wchar(to_wide(text));
    const int pressed = MessageBoxW(nullptr, wide.c_str(), wide.c_str(), MB_OK);
    if (pressed == 0) {
        return std::unexpected(last_os_error());
    }
    return pressed;
}

Status show_error_box(std::string_view title, std::string_view text) {
    const std::wstring wide_title = as_wchar(to_wide(title));
    const std::wstring wide_text = as_wchar(to_wide(text));
    // No window of ours to own it: MB_SETFOREGROUND and MB_TOPMOST keep it from opening behind
    // whatever the user is looking at.
    if (MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(),
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST) == 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

}  // namespace oxu
