#include "web/http/handler.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "web/http/log.h"

namespace oxu::web {

namespace {
bool same_ignoring_case(std::string_view a, std::string_view b) {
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
