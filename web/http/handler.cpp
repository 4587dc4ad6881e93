/*
 * Looks headers up by a linear scan in arrival order and builds two stock responses, in which
 * whatever is not set keeps Response's defaults, such as status 200 for HTML.
 */
#include "web/http/handler.h"

#include <string>

#include "platform/ascii.h"

#include "web/http/log.h"

namespace oxu::web {

std::optional<std::string_view> RequestView::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

Response debug_error_response(std::string_view description, Log& log) {
    // Log escapes control characters, so a description of several lines still makes one.
    log.warning(std::string("Debug: ").append(description));
    log.warning("Debug always responds with 500 Internal Server Error.");
    Response response;
    response.status = 500;
    return response;
}

Response html_response(std::string body) {
    Response response;
    response.content_type = "text/html; charset=utf-8";
    response.body = std::move(body);
    return response;
}

}  // namespace oxu::web
