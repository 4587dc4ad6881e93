#include <windows.h>

#include <optional>
#include <string>

#include "platform/os_error.h"
#include "platform/utf8.h"

namespace oxu {
namespace {

// The system's text for `code` in the user's language, without the line break the system
// puts at its end; nothing when the system has no text for it.
std::optional<std::string> system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return std::nullopt;
    std::u16string text(reinterpret_cast<const char16_t*>(buffer), length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    return utf16_to_utf8(text);
}

}  // namespace

int last_os_error_code() {
    return static_cast<int>(GetLastError());
}

Error os_error(int code) {
    const std::string text = system_message(static_cast<DWORD>(code)).value_or("Unknown error");
    return Error{text + " (os error " + std::to_string(code) + ")"};
}

Error last_os_error() {
    // Formatting the message may set the thread's last error; callers may still look at it.
    const DWORD code = GetLastError();
    Error error = os_error(static_cast<int>(code));
    SetLastError(code);
    return error;
}

}  // namespace oxu
