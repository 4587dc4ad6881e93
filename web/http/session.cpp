#include "web/http/session.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/fatal.h"
#include "web/http/error_page.h"
#include "web/http/ip_address.h"
#include "web/http/reply.h"
#include "web/http/request_reading.h"

#include "platform/send_file.h"

namespace oxu::web {

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// An idle connection holds this much buffer; the head may grow it up to kHeadLimit.
constexpr std::size_t kFirstRead = 2048;

// Each request is served with as few system calls as the work allows: the response goes out in
// the handler that read the request (head and body in one call, a file's bytes sent by the
// system) and only what the socket does not take at once is left to the event loop. The timeouts
// are kept by one timer per connection that is only set again when a deadline comes earlier than
// the one it waits for; when it fires before the current deadline it waits on for the rest. So a
// kept-alive connection answering requests in time sets no timer per request.
class Session : public std::enable_shared_from_this<Session>, public ConnectionLimits::Member {
  public:
    Session(tcp::socket&& socket, const SessionContext& context)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), context_(context) {
        beast::error_code ec;
        const auto address = socket_.remote_endpoint(ec).address();
        if (!ec) {
            peer_ = without_v4_mapping(address).to_string();
            loopback_ = without_v4_mapping(address).is_loopback();
        }
        const auto local = socket_.local_endpoint(ec).address();
        if (!ec)
            local_ = without_v4_mapping(local).to_string();
        socket_.set_option(tcp::no_delay(true), ec);
        // Writes are first tried in place, and must give way instead of blocking the loop.
        socket_.non_blocking(true, ec);
        if (ec)
            open_ = false;
    }

    void start() {
        ConnectionLimits::Admission admission =
            context_.limits.admit(weak_from_this(), peer_.value_or(""), loopback_);
        if (!admission.admitted) {
            if (admission.refusals_to_report) {
                context_.log.warning(
                    "Connection limit reached: " + std::to_string(*admission.refusals_to_report) +
                    " new connection(s) closed unanswered, the last from " +
                    peer_.value_or("an unknown address") + ".");
            }
            return close();
        }
        membership_ = ConnectionMembership(context_.limits, admission.id);
        listed_idle_ = true;  // counted as waiting for its first request
        if (admission.evicted)
            admission.evicted->give_way();
        net::dispatch(socket_.get_executor(),
                      beast::bind_front_handler(&Session::await_request, shared_from_this()));
    }

    void give_way() override {
        net::post(socket_.get_executor(),
                  beast::bind_front_handler(&Session::on_give_way, shared_from_this()));
    }

  private:
    std::chrono::seconds seconds(std::uint32_t value) const { return std::chrono::seconds(value); }

    // ---------------------------------------------------------------- timeouts

    // From now on the connection is closed if it is still waiting at `from now + limit`.
    void set_deadline(std::chrono::seconds limit) {
        deadline_ = Clock::now() + limit;
        if (!timer_set_ || deadline_ < timer_at_)
            arm_timer(deadline_);
    }

    void arm_timer(Clock::time_point at) {
        timer_at_ = at;
        timer_set_ = true;
        const std::uint64_t generation = ++timer_generation_;
        timer_.expires_at(at);
        timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
            self->on_timer(ec, generation);
        });
    }

    void on_timer(beast::error_code ec, std::uint64_t generation) {
        if (ec == net::error::operation_aborted || generation != timer_generation_ || !open_)
            return;  // replaced by an earlier deadline, or the connection is gone
        timer_set_ = false;
        if (Clock::now() < deadline_)
            return arm_timer(deadline_);
        if (awaiting_request_) {
            // A busy loop can hear of a timer before the bytes that came ahead of it. Bytes
            // waiting in the socket began the request in time; the rest of its head gets
            // read_timeout from now.
            beast::error_code ec;
            if (socket_.available(ec) > 0 && !ec) {
                awaiting_request_ = false;
                deadline_ = Clock::now() + seconds(context_.config.read_timeout);
                return arm_timer(deadline_);
            }
        }
        // The operation in progress ends with an error, and its handler closes the connection.
        // One that already completed, its handler not yet run, is served as usual.
        beast::error_code ignored;
        socket_.cancel(ignored);
    }

    // ---------------------------------------------------------------- giving way

    // A newer connection took this one's place: an idle wait ends now (its read fails and
    // closes the connection); a request already begun is answered, and then the connection
    // closes.
    void on_give_way() {
        gave_way_ = true;
        if (awaiting_request_) {
            beast::error_code ignored;
            socket_.cancel(ignored);
        }
    }

    // ---------------------------------------------------------------- reading the head

    // Between requests the connection holds no thread; the wait for a request's first byte is
    // bounded by read_timeout on a new connection and by keep_alive afterwards.
    void await_request() {
        if (!open_)
            return close();
        head_deadline_set_ = false;
        if (buffer_.size() > 0)
            return parse_head();
        set_deadline(
            seconds(served_any_ ? context_.config.keep_alive : context_.config.read_timeout));
        awaiting_request_ = true;
        if (served_any_) {
            membership_.waiting();
            listed_idle_ = true;
        }
        read_head_bytes();
    }

    // Gets more bytes of the head: asio's read is tried at once and, when nothing is there, left
    // to the event loop (with Boost 1.74 a wait without that try costs an epoll_ctl instead).
    void read_head_bytes() {
        const std::size_t room = beast::read_size(buffer_, kFirstRead);
        if (room == 0)
            return refuse(431);  // a head larger than kHeadLimit
        socket_.async_read_some(
            buffer_.prepare(room),
            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                if (ec)
                    return self->close();
                self->buffer_.commit(bytes);
                self->parse_head();
            });
    }

    void parse_head() {
        awaiting_request_ = false;
        if (listed_idle_) {
            membership_.working();
            listed_idle_ = false;
        }
        if (!parser_) {
            // A server that is closing takes no new request, on any connection.
            if (!context_.requests.try_begin())
                return close();
            request_counted_ = true;
            // Made when the request's first bytes are there: an idle connection holds none.
            parser_.emplace();
            prepare_parser(*parser_);
        }
        beast::error_code ec;
        while (buffer_.size() > 0 && !parser_->is_header_done()) {
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec) {
                const std::optional<unsigned> status = head_fault_status(ec);
                return status ? refuse(*status) : close();
            }
            if (used == 0)
                break;
        }
        if (parser_->is_header_done())
            return on_head();
        // The rest of the head must come within read_timeout of its first bytes.
        if (!head_deadline_set_) {
            head_deadline_set_ = true;
            set_deadline(seconds(context_.config.read_timeout));
        }
        read_head_bytes();
    }

    // ---------------------------------------------------------------- the body

    void on_head() {
        if (const std::optional<unsigned> status = refused_head_status(*parser_)) {
            return refuse(*status, parser_->get().version(),
                          parser_->get().method() == http::verb::head);
        }
        request_ = incoming_head(*parser_);
        request_.peer = peer_;
        request_.local = local_;
        body_.emplace(context_.config.limits);
        body_complete_ = true;
        if (parser_->is_done())
            return respond();
        // A request its route refuses on its head alone is answered before its body is read
        // (none of it is kept), and the connection closes after the answer.
        if (std::optional<Dispatched> refused =
                refuse_before_body(context_.router, request_, context_.log)) {
            body_complete_ = false;
            return write_response(std::move(*refused));
        }
        set_deadline(seconds(context_.config.read_timeout));
        if (expects_continue(*parser_)) {
            net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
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
        http::async_read(socket_, buffer_, *parser_,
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

    // ---------------------------------------------------------------- the response

    void respond() {
        request_.body = body_->take();
        try {
            auto now_or_later = dispatch_now_or_later(context_.router, context_.config.limits,
                                                      request_, context_.log);
            if (auto* later = std::get_if<PendingDispatch>(&now_or_later))
                return await_response(std::move(*later));
            write_response(std::move(std::get<Dispatched>(now_or_later)));
        } catch (const ThreadEnd&) {
            return close();  // the fatal error has been printed; this request gets nothing
        } catch (const std::exception& error) {
            context_.log.error(std::string("A handler failed: ") + error.what());
            return close();
        }
    }

    // A deferred response is handed back from another thread and written on this connection's
    // loop. Until then the session is kept by the handler's work, and the loop counts the
    // request as work in progress.
    void await_response(PendingDispatch later) {
        PendingResponses& pending = context_.pending;
        pending.begin();
        try {
            later.start([self = shared_from_this(), &pending,
                         loop = net::prefer(socket_.get_executor(),
                                            net::execution::outstanding_work.tracked)](
                            Dispatched dispatched) mutable {
                // The session goes with the response, so its last owner is on its own loop;
                // and nothing here refers to the loop once the server may stop waiting.
                pending.end([&] {
                    net::post(loop, [self = std::move(self),
                                     dispatched = std::move(dispatched)]() mutable {
                        self->write_response(std::move(dispatched));
                    });
                    loop = decltype(loop)();
                });
            });
        } catch (...) {
            pending.end([] {});
            throw;
        }
    }

    void write_response(Dispatched dispatched) {
        const bool keep_alive = parser_->get().keep_alive() && body_complete_ &&
                                context_.config.keep_alive > 0 && !gave_way_ &&
                                !context_.requests.closing();
        const bool head = dispatched.head;
        if (dispatched.response.events && !head)
            return hand_over_to_stream(std::move(dispatched));
        send_reply(make_reply(std::move(dispatched), parser_->get().version(), keep_alive), head);
    }

    // An answer that stays open: its head and messages are written by a connection of its own
    // (stream_connection.h), which takes the socket and this connection's place in the limits.
    // The request is answered: it holds up no goodbye.
    void hand_over_to_stream(Dispatched dispatched) {
        std::shared_ptr<EventStream> events = dispatched.response.events;
        Reply reply = make_reply(std::move(dispatched), parser_->get().version(), false);
        std::string head = serialize_reply(reply, true).value_or("");
        request_done();
        open_ = false;
        timer_.cancel();
        start_stream_connection(
            std::move(socket_), std::move(membership_), std::move(events), std::move(head),
            {std::chrono::seconds(context_.config.stream_timeout)}, context_.streams, context_.log,
            peer_.value_or("an unknown address"));
    }

    // Answers a request that is not dispatched with the error page of `status`, then closes;
    // what else the client sends meanwhile is drained, never read as a request.
    void refuse(unsigned status, unsigned version = 11, bool head = false) {
        body_complete_ = false;
        send_reply(refusal_reply(status, version, head), head);
    }

    void send_reply(Reply reply, bool head) {
        head_only_ = head;
        reply_ = std::make_unique<Reply>(std::move(reply));
        keep_alive_ = reply_->keep_alive();
        file_size_ = 0;
        file_sent_ = 0;
        writing_late_ = false;
        // Where the system can send files (platform/send_file.h), a body that is a file of known
        // size goes from the file to the socket by the system: the head is written from the
        // message, then the file's bytes. Elsewhere the serializer reads it through its buffer.
        if (kSystemSendsFiles && reply_->body().stream && reply_->body().stream->file() &&
            reply_->has_content_length()) {
            file_size_ = reply_->body().stream->size().value_or(0);
            head_only_ = true;
        }
        serializer_ = std::make_unique<http::serializer<false, ReplyBody>>(*reply_);
        beast::error_code ec;
        if (head_only_)
            http::write_header(socket_, *serializer_, ec);
        else
            http::write(socket_, *serializer_, ec);
        if (!ec)
            return send_file_or_finish();
        if (ec != net::error::would_block && ec != net::error::try_again)
            return close();
        // The socket's buffer is full: the rest goes when the client takes it, within
        // write_timeout.
        writing_late_ = true;
        set_deadline(seconds(context_.config.write_timeout));
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            self->send_file_or_finish();
        };
        if (head_only_)
            http::async_write_header(socket_, *serializer_, std::move(done));
        else
            http::async_write(socket_, *serializer_, std::move(done));
    }

    void send_file_or_finish() {
#if !defined(_WIN32)
        if (file_size_ > file_sent_) {
            const File& file = *reply_->body().stream->file();
            while (file_sent_ < file_size_) {
                const Result<std::size_t> sent =
                    send_file_some(socket_.native_handle(), file, file_sent_,
                                   static_cast<std::size_t>(std::min<std::uint64_t>(
                                       file_size_ - file_sent_, std::size_t(-1))));
                if (!sent)
                    return close();  // the client has fewer bytes than announced: drop it
                if (*sent == 0) {
                    if (!writing_late_) {
                        writing_late_ = true;
                        set_deadline(seconds(context_.config.write_timeout));
                    }
                    socket_.async_wait(tcp::socket::wait_write,
                                       [self = shared_from_this()](beast::error_code ec) {
                                           if (ec)
                                               return self->close();
                                           self->send_file_or_finish();
                                       });
                    return;
                }
                file_sent_ += *sent;
            }
        }
#endif
        on_written();
    }

    void on_written() {
        serializer_.reset();
        reply_.reset();
        parser_.reset();
        request_done();
        if (!keep_alive_ || gave_way_ || context_.requests.closing())
            return finish();
        served_any_ = true;
        await_request();
    }

    // Ends a connection after its last response. Unread request bytes would make the system
    // reset the connection, which can destroy the response before the client reads it, so an
    // abandoned body is drained (within bounds) after our side is shut.
    void finish() {
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (body_complete_ || ec)
            return close();
        drained_ = 0;
        set_deadline(seconds(context_.config.read_timeout));
        drain();
    }

    void drain() {
        if (!chunk_)
            chunk_ = std::make_unique<std::array<char, kBodyChunk>>();
        socket_.async_read_some(
            net::buffer(chunk_->data(), chunk_->size()),
            [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                self->drained_ += bytes;
                if (ec || self->drained_ > kDiscardLimit)
                    return self->close();
                self->drain();
            });
    }

    // The request in progress, if any, is no longer: answered, or never to be.
    void request_done() {
        if (request_counted_) {
            request_counted_ = false;
            context_.requests.end();
        }
    }

    void close() {
        request_done();
        if (!open_ && !socket_.is_open())
            return;
        open_ = false;
        beast::error_code ec;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

    tcp::socket socket_;
    net::steady_timer timer_;
    const SessionContext& context_;
    bool open_ = true;
    Clock::time_point deadline_;
    Clock::time_point timer_at_;
    bool timer_set_ = false;
    // Waiting for a request's first bytes (keep_alive, or read_timeout on a new connection).
    bool awaiting_request_ = false;
    std::uint64_t timer_generation_ = 0;
    // The last bytes were read in this handler, after the loop reported them, and nothing has
    // yielded to the loop since.

    beast::flat_buffer buffer_{kHeadLimit};
    std::optional<std::string> peer_;
    std::optional<std::string> local_;
    bool served_any_ = false;
    // This connection's request is in the server's count of requests in progress.
    bool request_counted_ = false;

    std::optional<RequestParser> parser_;
    bool head_deadline_set_ = false;
    IncomingRequest request_;
    std::optional<BodyCollector> body_;
    bool body_complete_ = true;
    std::unique_ptr<std::array<char, kBodyChunk>> chunk_;
    std::uint64_t drained_ = 0;

    std::unique_ptr<Reply> reply_;
    std::unique_ptr<http::serializer<false, ReplyBody>> serializer_;
    bool head_only_ = false;
    bool keep_alive_ = false;
    std::uint64_t file_size_ = 0;
    std::uint64_t file_sent_ = 0;
    // The response did not go out at once: write_timeout runs from when it first had to wait.
    bool writing_late_ = false;

    bool loopback_ = true;  // an unknown peer counts as this computer, exempt from per-client caps
    ConnectionMembership membership_;
    bool listed_idle_ = false;  // counted as idle after a response
    bool gave_way_ = false;
};

}  // namespace

void start_session(tcp::socket socket, const SessionContext& context) {
    std::make_shared<Session>(std::move(socket), context)->start();
}

}  // namespace oxu::web
