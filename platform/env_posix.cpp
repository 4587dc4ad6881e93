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

}  // namespace oxu
