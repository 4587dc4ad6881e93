/*
 * Judges a request's head once Beast has read it, or failed to, before any of its body is wanted.
 * When the read fails, the error code alone picks the answer; after a good read, the other
 * functions look only at the parser's message. They keep no state.
 */
#include "web/http/request_reading.h"

#include <boost/beast/core/string.hpp>

#include "platform/ascii.h"

namespace oxu::web {

IncomingRequest incoming_head(const RequestParser& parser) {
    const auto& message = parser.get();
    IncomingRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.version = message.version();
    // A repeated field stays a separate entry for each occurrence; nothing is merged.
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return request;
}

std::optional<unsigned> head_fault_status(const boost::beast::error_code& error) {
    namespace http = boost::beast::http;
    if (error == http::error::header_limit)
        return 431;
    // Comparing categories sorts out errors that are not HTTP parsing faults, such as a socket's
    // reset: they get no answer.
    if (!error || error.category() != http::make_error_code(http::error::need_more).category() ||
        error == http::error::end_of_stream || error == http::error::partial_message ||
        error == http::error::need_more) {
        return std::nullopt;
    }
    return 400;
}

std::optional<unsigned> refused_head_status(const RequestParser& parser) {
    const auto& message = parser.get();
    std::size_t fields = 0;
    bool chunked = false;
    for (const auto& field : message) {
        if (field.name() != boost::beast::http::field::transfer_encoding)
            continue;
        ++fields;
        const std::string_view value(field.value().data(), field.value().size());
        // Each field overwrites the last result, so it counts only when `fields` is 1. "Chunked"
        // passes; "gzip, chunked" is compared whole and gives 501.
        chunked = equal_ignoring_case(trim(value), "chunked");
    }
    if (fields == 0)
        return std::nullopt;
    // Tested before the coding, so HTTP/1.0 with "gzip" gets 400, not 501.
    if (message.version() < 11)
        return 400;
    if (fields != 1 || !chunked)
        return 501;
    return std::nullopt;
}

bool expects_continue(const RequestParser& parser) {
    const auto& message = parser.get();
    if (message.version() < 11)
        return false;
    auto expect = message.find(boost::beast::http::field::expect);
    return expect != message.end() && boost::beast::iequals(expect->value(), "100-continue");
}

}  // namespace oxu::web
