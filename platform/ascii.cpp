/*
 * Locale-free text helpers: case changes touch only ASCII letters, so UTF-8 multibyte sequences
 * pass through unchanged.
 */
#include "platform/ascii.h"

#include <algorithm>

namespace oxu {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads a.size() bytes from b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string_view trim(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // The result points into the caller's text; for " ab " with blank " ", first is 1, last 2,
    // length 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace oxu
