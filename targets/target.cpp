#include "targets/target.h"

#include "platform/ascii.h"

namespace oxu::targets {

std::optional<std::string> target_name(std::string_view text) {
    if (text.empty() || text.size() > kTargetNameLimit)
        return std::nullopt;
    std::string name;
    name.reserve(text.size());
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            return std::nullopt;
        name.push_back(ascii_lower(c));
    }
    return name;
}

std::optional<std::chrono::seconds> clear_seconds(std::string_view text) {
    // More digits than the longest time has can only be too long (or zeros in front, which no
    // client sends).
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    std::chrono::seconds::rep seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    if (seconds < 1 || seconds > kLongestClear.count())
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace oxu::targets
