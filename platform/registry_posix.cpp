/*
 * Reports every value as not set, whatever key and name are given.
 */
#include "platform/registry.h"

namespace oxu {

std::optional<std::uint32_t> user_registry_dword(std::string_view, std::string_view) {
    return std::nullopt;
}

}  // namespace oxu
