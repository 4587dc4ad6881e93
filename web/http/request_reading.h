// What the server reads of a request, shared by the socket sessions and the byte-level entry.
#pragma once

#include <algorithm>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <limits>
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

// True when the request asks for "100 Continue" before it sends its body.
bool expects_continue(const RequestParser& parser);

// Collects a body's first bytes and counts the rest. It keeps the form limit's worth, and never
// less than the `_method` window that dispatch looks at for any route.
class BodyCollector {
  public:
    explicit BodyCollector(const Limits& limits)
        : keep_(std::max<std::uint64_t>(limits.forms, kMethodOverrideWindow)) {}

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
