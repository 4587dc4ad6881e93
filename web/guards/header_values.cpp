/*
 * Collects a header's values and makes them fit for a log line; the values are views into the
 * request and must not outlive it.
 */
#include "web/guards/header_values.h"

#include "platform/ascii.h"

namespace oxu::web {

namespace {

constexpr std::size_t kShownLength = 200;

}  // namespace

std::vector<std::string_view> header_values(const RequestView& request, std::string_view name) {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : request.headers) {
        if (equal_ignoring_case(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

std::string shown(std::string_view value) {
    std::string out;
    for (char c : value.substr(0, kShownLength)) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (value.size() > kShownLength)
        out += "...";
    return out;
}

}  // namespace oxu::web
