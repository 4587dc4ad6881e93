#include "web/http/session.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/fatal.h"
#include "web/http/reply.h"
#include "web/http/request_reading.h"

namespace oxu::web {

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// An idle connection holds this much buffer; the head may grow it up to kHeadLimit.
constexpr std::size_t kFirstRead = 2048;

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, const SessionContext& context)
        : stream_(std::move(socket)), context_(context) {
        beast::error_code ec;
        auto address = stream_.socket().remote_endpoint(ec).address();
        if (!ec) {
            if (address.is_v6() && address.to_v6().is_v4_mapped()) {
                address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
            }
            peer_ = address.to_string();
            peer_is_loopback_ = address.is_loopback();
        }
        stream_.socket().set_option(tcp::no_delay(true), ec);
    }

    void start() {
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&Session::await_request, shared_from_this()));
    }

  private:
    std::chrono::seconds seconds(std::uint32_t value) const { return std::chrono::seconds(value); }

    // Between requests the connection holds no thread; the wait for a request's first byte is
    // bounded by read_timeout on a new connection and by keep_alive afterwards.
    void await_request() {
        if (buffer_.size() > 0) {
            read_head();
            return;
        }
        stream_.expires_after(
            seconds(served_any_ ? context_.config.keep_alive : context_.config.read_timeout));
        stream_.async_read_some(
            buffer_.prepare(kFirstRead),
            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                if (ec)
                    return self->close();
                self->buffer_.commit(bytes);
                self->read_head();
            });
    }

    void read_head() {
        parser_.emplace();
        prepare_parser(*parser_);
        stream_.expires_after(seconds(context_.config.read_timeout));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&Session::on_head, shared_from_this()));
    }

    void on_head(beast::error_code ec, std::size_t) {
        // Bytes that are not HTTP, a head too large, a timeout: no response.
        if (ec)
            return close();
        request_ = incoming_head(*parser_);
        request_.peer = peer_;
        request_.peer_is_loopback = peer_is_loopback_;
        body_.emplace(context_.config.limits);
        body_complete_ = true;
        stream_.expires_after(seconds(context_.config.read_timeout));
        if (!parser_->is_done() && expects_continue(*parser_)) {
            net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec)
                                     return self->close();
                                 self->read_body();
                             });
            return;
        }
        read_body();
    }

    void read_body() {
        if (parser_->is_done())
            return respond();
        if (!chunk_)
            chunk_ = std::make_unique<std::array<char, kBodyChunk>>();
        parser_->get().body().data = chunk_->data();
        parser_->get().body().size = chunk_->size();
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::on_body, shared_from_this()));
    }

    void on_body(beast::error_code ec, std::size_t) {
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec)
            return close();
        body_->add(chunk_->data(), chunk_->size() - parser_->get().body().size);
        if (body_->over_limit()) {
            body_complete_ = false;
            return respond();
        }
        read_body();
    }

    void respond() {
        request_.body = body_->take();
        Dispatched dispatched;
        try {
            dispatched = dispatch(context_.router, context_.config.limits, request_, context_.log);
        } catch (const ThreadEnd&) {
            return close();  // the fatal error has been printed; this request gets nothing
        } catch (const std::exception& error) {
            context_.log.error(std::string("A handler failed: ") + error.what());
            return close();
        }
        head_ = dispatched.head;
        const bool keep_alive =
            parser_->get().keep_alive() && body_complete_ && context_.config.keep_alive > 0;
        reply_ = std::make_unique<Reply>(
            make_reply(std::move(dispatched), parser_->get().version(), keep_alive));
        serializer_ = std::make_unique<http::serializer<false, ReplyBody>>(*reply_);
        stream_.expires_after(seconds(context_.config.write_timeout));
        auto done = beast::bind_front_handler(&Session::on_written, shared_from_this());
        if (head_) {
            http::async_write_header(stream_, *serializer_, std::move(done));
        } else {
            http::async_write(stream_, *serializer_, std::move(done));
        }
    }

    void on_written(beast::error_code ec, std::size_t) {
        const bool keep_alive = reply_->keep_alive();
        serializer_.reset();
        reply_.reset();
        parser_.reset();
        if (ec)
            return close();
        if (!keep_alive)
            return finish();
        served_any_ = true;
        await_request();
    }

    // Ends a connection after its last response. Unread request bytes would make the system
    // reset the connection, which can destroy the response before the client reads it, so an
    // abandoned body is drained (within bounds) after our side is shut.
    void finish() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (body_complete_ || ec)
            return close();
        drained_ = 0;
        stream_.expires_after(seconds(context_.config.read_timeout));
        drain();
    }

    void drain() {
        if (!chunk_)
            chunk_ = std::make_unique<std::array<char, kBodyChunk>>();
        stream_.async_read_some(
            net::buffer(chunk_->data(), chunk_->size()),
            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                self->drained_ += bytes;
                if (ec || self->drained_ > kDiscardLimit)
                    return self->close();
                self->drain();
            });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    const SessionContext& context_;
    beast::flat_buffer buffer_{kHeadLimit};
    std::optional<std::string> peer_;
    bool peer_is_loopback_ = false;
    bool served_any_ = false;

    std::optional<RequestParser> parser_;
    IncomingRequest request_;
    std::optional<BodyCollector> body_;
    bool body_complete_ = true;
    std::unique_ptr<std::array<char, kBodyChunk>> chunk_;
    std::uint64_t drained_ = 0;

    std::unique_ptr<Reply> reply_;
    std::unique_ptr<http::serializer<false, ReplyBody>> serializer_;
    bool head_ = false;
};

}  // namespace

void start_session(tcp::socket socket, const SessionContext& context) {
    std::make_shared<Session>(std::move(socket), context)->start();
}

}  // namespace oxu::web
