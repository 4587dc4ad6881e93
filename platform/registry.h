// Values that the current user's settings keep in the Windows registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oxu {

// The DWORD value `name` under HKEY_CURRENT_USER\`key` (both UTF-8; `key` with backslashes).
// Nothing when the key or the value is missing, the value is of another type, or it cannot be
// read at all: callers treat every such case as "not set". Reads anew on every call; opens and
// closes the key. POSIX has no registry: always nothing.
std::optional<std::uint32_t> user_registry_dword(std::string_view key, std::string_view name);

}  // namespace oxu
