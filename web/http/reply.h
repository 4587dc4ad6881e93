// A dispatched response as a Beast message: the status line and headers every response
// carries (Server, Date, Content-Type, Content-Length or chunked) and a body that is either
// held text or a stream read while it is sent.
#pragma once

#include <array>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>
#include <memory>
#include <string>

#include "web/http/dispatch.h"

namespace oxu::web {

struct ReplyBody {
    struct value_type {
        std::string text;
        std::unique_ptr<BodyStream> stream;  // when set, sent instead of `text`
    };

    class writer {
      public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, value_type& body)
            : body_(body) {}

        void init(boost::beast::error_code& ec) { ec = {}; }

        // The next piece of the body; nothing when it is complete. A stream that fails to
        // read ends the message with an error, and the connection is dropped.
        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec);

      private:
        value_type& body_;
        bool text_sent_ = false;
        std::unique_ptr<std::array<char, kBodyChunk>> chunk_;
    };
};

using Reply = boost::beast::http::response<ReplyBody>;

// Builds the message for `dispatched` answering a request of HTTP `version` (10 or 11). An HTML
// response that is not frameable gets the two headers that forbid framing it.
// `keep_alive` is what the connection wants; the result may refuse it (an HTTP/1.0 client
// cannot take a body of unknown length otherwise). Date is the time of the call.
Reply make_reply(Dispatched&& dispatched, unsigned version, bool keep_alive);

// The error page of `status` for a request that is refused before dispatch (a faulty head, a
// body that cannot be read), answering HTTP `version`, with the connection closed after it.
// `head` leaves the body out, for a HEAD request.
Reply refusal_reply(unsigned status, unsigned version, bool head = false);

// The bytes of `reply` as they go on the wire, the stream drained; only the head when
// `head` is set. Nothing when a body stream fails.
std::optional<std::string> serialize_reply(Reply& reply, bool head);

}  // namespace oxu::web
