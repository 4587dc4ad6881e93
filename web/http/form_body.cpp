/*
 * Checks a form's media type, length and encoding before anything parses it, and ties two form
 * failures to their log lines and statuses.
 */
#include "web/http/form_body.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/utf8.h"
#include "web/http/log.h"

namespace oxu::web {

bool is_form_content_type(std::optional<std::string_view> content_type) {
    if (!content_type)
        return false;
    // Without a ";" find() gives npos and the whole value is kept; trim() covers
    // "application/x-www-form-urlencoded ; charset=utf-8".
    const std::string_view media = trim(content_type->substr(0, content_type->find(';')));
    return equal_ignoring_case(media, kFormMediaType);
}

std::variant<std::string_view, Failure> read_form_text(std::string_view body, std::uint64_t limit) {
    if (body.size() > limit)
        return Failure{413};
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
