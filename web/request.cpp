/*
 * Finds a header by scanning the list in order; the result views the same bytes as the entry and
 * lives no longer than they do.
 */
#include "web/request.h"

#include <algorithm>
#include <cctype>

namespace oxu::web {

namespace {
bool same_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes must be compared first, since this std::equal reads as many characters of b as a
    // has. The casts are needed because std::tolower is undefined for most negative values, which
    // a plain char may hold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::optional<std::string_view> RequestView::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

}  // namespace oxu::web
