// What the server reads of a request, shared by the socket sessions and the byte-level entry.
#pragma once

#include <algorithm>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "web/http/dispatch.h"
#include "web/http/server_config.h"

namespace oxu::web {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Bytes a request's head (request line and header fields) may take.
inline constexpr std::uint32_t kHeadLimit = 16 * 1024;
// Body bytes read and thrown away beyond the kept prefix, so the connection can carry the
// next request; a longer body is abandoned and the connection closed after the response.
inline constexpr std::uint64_t kDiscardLimit = 1024 * 1024;

// A fresh parser with the head limit set and the body left to BodyCollector.
inline void prepare_parser(RequestParser& parser) {
    parser.header_limit(kHeadLimit);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

// The request line and fields of a parsed head.
IncomingRequest incoming_head(const RequestParser& parser);

// The status that answers a head the parser gave up on, from the error of reading it: 431 for a
// head larger than kHeadLimit, 400 for any other fault of its syntax (a request line or field
// that is not HTTP, a bad Content-Length, a Transfer-Encoding beside a Content-Length). Nothing
// when the bytes merely ended before the head did: the client left, and gets no answer.
std::optional<unsigned> head_fault_status(const boost::beast::error_code& error);

// The status that refuses a parsed head before its body is read: 400 for a Transfer-Encoding
// in an HTTP/1.0 request, which has no transfer codings; 501 for a Transfer-Encoding other than
// exactly one field "chunked" (in any letter case), a coding this server cannot undo. Nothing
// when the body may be read. Either refusal must end the connection after its answer: where the
// body ends cannot be known.
std::optional<unsigned> refused_head_status(const RequestParser& parser);

// True when the request asks for "100 Continue" before it sends its body.
bool expects_continue(const RequestParser& parser);

// Collects a body's first bytes and counts the rest. It keeps one byte more than the form
// limit, so that a form over the limit is seen to be one, and never less than the `_method`
// window that dispatch looks at for any route.
class BodyCollector {
  public:
    explicit BodyCollector(const Limits& limits)
        : keep_(std::max<std::uint64_t>(limits.forms + 1, kMethodOverrideWindow)) {}

    void add(const char* data, std::size_t size) {
        const std::uint64_t room = keep_ - std::min<std::uint64_t>(keep_, kept_.size());
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, size));
        kept_.append(data, take);
        discarded_ += size - take;
    }

    // More was sent than the server will read; the connection must close after the response.
    bool over_limit() const { return discarded_ > kDiscardLimit; }

    std::string take() { return std::move(kept_); }

  private:
    std::uint64_t keep_;
    std::string kept_;
    std::uint64_t discarded_ = 0;
};

}  // namespace oxu::web
