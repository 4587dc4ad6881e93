#include <windows.h>

#include "platform/registry.h"
#include "platform/utf8.h"

namespace oxu {

std::optional<std::uint32_t> user_registry_dword(std::string_view key, std::string_view name) {
    const auto wide_key = utf8_to_utf16(key);
    const auto wide_name = utf8_to_utf16(name);
    if (!wide_key || !wide_name) {
        return std::nullopt;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    // RRF_RT_REG_DWORD refuses values of any other type, so `value` is whole when it succeeds.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(wide_key->c_str()),
                     reinterpret_cast<const wchar_t*>(wide_name->c_str()), RRF_RT_REG_DWORD,
                     nullptr, &value, &size);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace oxu
