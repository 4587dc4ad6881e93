#include "web/http/request_reading.h"

#include <boost/beast/core/string.hpp>

namespace oxu::web {

IncomingRequest incoming_head(const RequestParser& parser) {
    const auto& message = parser.get();
    IncomingRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return request;
}

bool expects_continue(const RequestParser& parser) {
    const auto& message = parser.get();
    if (message.version() < 11)
        return false;
    auto expect = message.find(boost::beast::http::field::expect);
    return expect != message.end() && boost::beast::iequals(expect->value(), "100-continue");
}

}  // namespace oxu::web
