/*
 * Reads the environment and lets only valid UTF-8 out: a bad value is an error, a bad name is
 * skipped.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/env.h"
#include "platform/utf8.h"

namespace oxu {

Result<std::optional<std::string>> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text))
        return fail(std::string(name) + " is not valid Unicode");
    return text;
}

std::vector<std::string> env_names_with_prefix(std::string_view prefix) {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Cuts at the first '=', so "A=b=c" gives "A"; without one, find gives npos and the whole
        // entry is the name.
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with(prefix) && is_valid_utf8(name))
            names.emplace_back(name);
    }
    return names;
}

}  // namespace oxu
