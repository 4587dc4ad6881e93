#include "web/http/stream_connection.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <utility>
#include <vector>

namespace oxu::web {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The kernel's buffer for a stream's outgoing bytes. Messages are small and only the latest
// matters, so a client that stops reading is found out after a few of them instead of after
// megabytes, and an open stream holds little of the system's memory.
constexpr int kStreamSendBuffer = 16 * 1024;

class StreamConnection : public std::enable_shared_from_this<StreamConnection> {
  public:
    StreamConnection(tcp::socket&& socket, ConnectionMembership&& membership,
                     std::shared_ptr<EventStream> stream, std::string head, StreamLimits limits,
                     OpenStreams& streams, Log& log, std::string peer)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          stream_(std::move(stream)),
          out_(std::move(head)),
          limits_(limits),
          streams_(streams),
          log_(log),
          peer_(std::move(peer)) {
        membership_ = std::move(membership);
        boost::system::error_code ignored;
        socket_.set_option(net::socket_base::send_buffer_size(kStreamSendBuffer), ignored);
    }

    void start() {
        const std::weak_ptr<StreamConnection> weak = weak_from_this();
        auto loop = socket_.get_executor();
        id_ = streams_.add([weak, loop, stream = stream_] {
            stream->end();
            net::post(loop, [weak] {
                if (auto self = weak.lock())
                    self->close();
            });
        });
        if (!id_)
            return close();
        if (std::optional<std::string> first = stream_->take())
            out_ += *first;
        stream_->attach([weak, loop] {
            net::post(loop, [weak] {
                if (auto self = weak.lock())
                    self->on_wake();
            });
        });
        read_and_drop();
        write_out();
    }

  private:
    // ---------------------------------------------------------------- writing

    void on_wake() {
        if (!open_ || writing_)
            return;  // a write in progress takes the waiting message when it ends
        if (std::optional<std::string> message = stream_->take()) {
            out_ = std::move(*message);
            write_out();
        }
    }

    void write_out() {
        if (!open_)
            return;
        writing_ = true;
        set_timer(limits_.stall);
        net::async_write(socket_, net::buffer(out_),
                         [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             self->on_written(ec);
                         });
    }

    void on_written(boost::system::error_code ec) {
        writing_ = false;
        if (ec || !open_)
            return close();
        out_.clear();
        if (std::optional<std::string> message = stream_->take()) {
            out_ = std::move(*message);
            return write_out();
        }
        if (!stream_->heartbeat().empty() && stream_->heartbeat_every().count() > 0)
            set_timer(stream_->heartbeat_every());
        else
            stop_timer();
    }

    // ---------------------------------------------------------------- the one timer

    // While a write waits it bounds the wait; while the stream is idle it brings the heartbeat.
    void set_timer(std::chrono::steady_clock::duration after) {
        const std::uint64_t generation = ++timer_generation_;
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this(), generation](boost::system::error_code ec) {
            if (ec || generation != self->timer_generation_ || !self->open_)
                return;
            self->on_timer();
        });
    }

    void stop_timer() {
        ++timer_generation_;
        timer_.cancel();
    }

    void on_timer() {
        if (writing_) {
            log_.warning("An event stream to " + peer_ + " took no bytes for " +
                         std::to_string(limits_.stall.count()) + " s and was closed.");
            return close();
        }
        out_ = stream_->heartbeat();
        write_out();
    }

    // ---------------------------------------------------------------- reading

    // The client says nothing more on this connection; reading still tells when it leaves.
    void read_and_drop() {
        socket_.async_read_some(
            net::buffer(dropped_),
            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->read_and_drop();
            });
    }

    void close() {
        if (!open_)
            return;
        open_ = false;
        stream_->end();
        if (id_)
            streams_.remove(*id_);
        stop_timer();
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    net::steady_timer timer_;
    ConnectionMembership membership_;
    std::shared_ptr<EventStream> stream_;
    std::string out_;  // the bytes being written
    const StreamLimits limits_;
    OpenStreams& streams_;
    Log& log_;
    const std::string peer_;
    std::optional<OpenStreams::Id> id_;
    bool open_ = true;
    bool writing_ = false;
    std::uint64_t timer_generation_ = 0;
    std::array<char, 64> dropped_{};
};

}  // namespace

std::optional<OpenStreams::Id> OpenStreams::add(std::function<void()> end) {
    std::lock_guard hold(lock_);
    if (ended_)
        return std::nullopt;
    const Id id = next_++;
    ends_.emplace(id, std::move(end));
    return id;
}

void OpenStreams::remove(Id id) {
    std::lock_guard hold(lock_);
    ends_.erase(id);
}

void OpenStreams::end_all() {
    std::unordered_map<Id, std::function<void()>> ends;
    {
        std::lock_guard hold(lock_);
        ended_ = true;
        ends.swap(ends_);
    }
    for (auto& [id, end] : ends)
        end();
}

std::size_t OpenStreams::size() const {
    std::lock_guard hold(lock_);
    return ends_.size();
}

void start_stream_connection(tcp::socket socket, ConnectionMembership&& membership,
                             std::shared_ptr<EventStream> stream, std::string head,
                             StreamLimits limits, OpenStreams& streams, Log& log,
                             std::string peer) {
    std::make_shared<StreamConnection>(std::move(socket), std::move(membership), std::move(stream),
                                       std::move(head), limits, streams, log, std::move(peer))
        ->start();
}

}  // namespace oxu::web
