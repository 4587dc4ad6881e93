/*
 * Runs one request held in memory through parsing, dispatch and serialization. ByteSource stands
 * in for the socket, so Beast's read functions work on it unchanged. The head is read and checked
 * first, then the body is collected chunk by chunk, and only then is the request dispatched. A
 * fault in the head can be answered with an error page, while one in the body ends the exchange
 * without a response.
 */
#include "web/http/raw_exchange.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/system_error.hpp>

#include "platform/fatal.h"
#include "web/http/log.h"
#include "web/http/reply.h"
#include "web/http/request_reading.h"

namespace oxu::web {

namespace {

namespace http = boost::beast::http;

// A synchronous stream that yields `bytes` and then the end of the stream.
class ByteSource {
  public:
    explicit ByteSource(std::string_view bytes) : rest_(bytes) {}

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& ec) {
        // An empty rest reports the end of the stream, which is how the parser learns that a
        // request was cut short.
        if (rest_.empty()) {
            ec = boost::asio::error::eof;
            return 0;
        }
        const std::size_t n =
            boost::asio::buffer_copy(buffers, boost::asio::buffer(rest_.data(), rest_.size()));
        rest_.remove_prefix(n);
        ec = {};
        return n;
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::beast::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec)
            throw boost::system::system_error(ec);
        return n;
    }

  private:
    std::string_view rest_;
};

}  // namespace

std::optional<std::string> respond_to_bytes(const Router& router, const Limits& limits,
                                            std::string_view raw, Log& log, std::string_view peer) {
    ByteSource source(raw);
    boost::beast::flat_buffer buffer;
    RequestParser parser;
    prepare_parser(parser);
    boost::beast::error_code ec;
    http::read_header(source, buffer, parser, ec);
    if (ec) {
        // Errors without a status of their own give no response at all.
        const std::optional<unsigned> status = head_fault_status(ec);
        if (!status)
            return std::nullopt;
        // The head did not parse, so its version cannot be relied on and the refusal uses
        // HTTP/1.1.
        Reply refusal = refusal_reply(*status, 11);
        return serialize_reply(refusal, false);
    }
    if (const std::optional<unsigned> status = refused_head_status(parser)) {
        const bool head = parser.get().method() == http::verb::head;
        Reply refusal = refusal_reply(*status, parser.get().version(), head);
        return serialize_reply(refusal, head);
    }

    IncomingRequest request = incoming_head(parser);
    request.peer = std::string(peer);

    BodyCollector body(limits);
    std::array<char, kBodyChunk> chunk;
    while (!parser.is_done()) {
        // The parser advances data and lowers size as it writes, so both are set anew on each
        // turn.
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        http::read(source, buffer, parser, ec);
        // need_buffer means only that the chunk is full while the body goes on; it must be cleared
        // or a long body would count as a failure.
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec)
            return std::nullopt;
        // size now holds the room left: with 16384 bytes offered and 16284 left, 100 bytes
        // arrived.
        body.add(chunk.data(), chunk.size() - parser.get().body().size);
        // Leaving early keeps the parser from being done, which also turns keep-alive off below.
        if (body.over_limit())
            break;
    }
    request.body = body.take();

    Dispatched dispatched;
    try {
        dispatched = dispatch(router, limits, request, log);
    } catch (const ThreadEnd&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        log.error(std::string("A handler failed: ") + error.what());
        return std::nullopt;
    }
    // Read before dispatched is moved from; serialize_reply needs it afterwards.
    const bool head = dispatched.head;
    Reply reply = make_reply(std::move(dispatched), parser.get().version(),
                             parser.get().keep_alive() && parser.is_done());
    return serialize_reply(reply, head);
}

}  // namespace oxu::web
