#include "web/http/form_body.h"

#include <algorithm>

#include "platform/utf8.h"
#include "web/http/log.h"

namespace oxu::web {

namespace {

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool is_form_content_type(std::optional<std::string_view> content_type) {
    if (!content_type)
        return false;
    std::string_view media = content_type->substr(0, content_type->find(';'));
    media = trim(media);
    return media.size() == kFormMediaType.size() &&
           std::equal(media.begin(), media.end(), kFormMediaType.begin(),
                      [](char a, char b) { return lower(a) == b; });
}

std::variant<std::string_view, Failure> read_form_text(std::string_view body, std::uint64_t limit) {
    if (body.size() > limit)
        body = body.substr(0, static_cast<std::size_t>(limit));
    if (!is_valid_utf8(body))
        return Failure{500};
    return body;
}

Failure malformed_form(Log& log) {
    log.error(kFormMalformed);
    return Failure{400};
}

Failure unparsable_form(Log& log) {
    log.error(kFormParseFailed);
    return Failure{422};
}

}  // namespace oxu::web
