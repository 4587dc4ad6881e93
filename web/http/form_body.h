// Form bodies, as read in front of a form route's handler, and the log texts of form failures
// (scripts watch for them: docs/compatibility.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "web/http/handler.h"

namespace oxu::web {

inline constexpr std::string_view kFormMediaType = "application/x-www-form-urlencoded";
inline constexpr std::string_view kNotFormContentType =
    "Form data does not have form content type.";
inline constexpr std::string_view kFormMalformed = "The request's form string was malformed.";
inline constexpr std::string_view kFormParseFailed = "The incoming form failed to parse.";

// True when the media type of a Content-Type value is the form type (compared without regard
// to case, parameters ignored). No header is not the form type.
bool is_form_content_type(std::optional<std::string_view> content_type);

// The form text: `body` itself; Failure{413} when it is longer than `limit` bytes (a form cut
// at the limit could still parse, and store what the client never meant, so none of it is
// parsed); Failure{500} when it is not valid UTF-8. `body` needs to hold no more than the first
// `limit` + 1 bytes of a longer body.
std::variant<std::string_view, Failure> read_form_text(std::string_view body, std::uint64_t limit);

// For a form route's handler: logs the error kFormMalformed and gives Failure{400}.
Failure malformed_form(Log& log);

// For a form route's handler: logs the error kFormParseFailed and gives Failure{422}.
Failure unparsable_form(Log& log);

}  // namespace oxu::web
