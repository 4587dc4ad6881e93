/*
 * Builds two ready answers: a 500 without a body, whose reason goes only to the log, and an HTML
 * page that keeps the default status of Response.
 */
#include "web/outcome.h"

#include <string>

#include "web/log.h"

namespace oxu::web {

Response debug_error_response(std::string_view description, Log& log) {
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
