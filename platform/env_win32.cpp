#include <windows.h>

#include <cwchar>

#include "platform/env.h"
#include "platform/utf8.h"

namespace oxu {

Result<std::optional<std::string>> env_var(std::string_view name) {
    const auto wide_name = utf8_to_utf16(name);
    if (!wide_name)
        return std::nullopt;
    const auto* wname = reinterpret_cast<const wchar_t*>(wide_name->c_str());
    std::u16string value(64, u'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(
            wname, reinterpret_cast<wchar_t*>(value.data()), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();  // set, but empty
        }
        if (length < value.size()) {
            value.resize(length);
            auto text = utf16_to_utf8(value);
            if (!text)
                return fail(std::string(name) + " is not valid Unicode");
            return *text;
        }
        value.resize(length);  // too small: `length` counts the terminating zero
    }
    return fail(std::string(name) + " kept changing while it was read");
}

std::vector<std::string> env_names_with_prefix(std::string_view prefix) {
    std::vector<std::string> names;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr)
        return names;
    // One "name=value" string after another, each ending in a zero, the block in an empty one.
    // Names of the drive's current folders ("=C:=C:\\") begin with "=".
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(entry), wcslen(entry));
        const std::size_t equals = text.find(u'=', 1);
        const std::optional<std::string> name = utf16_to_utf8(text.substr(0, equals));
        if (name && name->starts_with(prefix))
            names.push_back(*name);
    }
    FreeEnvironmentStringsW(block);
    return names;
}

}  // namespace oxu
