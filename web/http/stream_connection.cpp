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
using Clock = std::chrono::steady_clock;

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
    //
    // One write at a time, and one start of a write in each `limits_.pace` of the clock at most:
    // messages that come in between wait in the stream and go out together in the next write.
    // A message that comes after the pause goes out at once.

    void on_wake() {
        if (!open_ || writing_ || pacing_)
            return;  // what ends the write or the pause takes the waiting messages
        const Clock::time_point now = Clock::now();
        if (now < next_write_)
            return pause_until(now);
        write_waiting();
    }

    // Writes what waits; when nothing does, the stream idles until a message or its heartbeat.
    void write_waiting() {
        if (std::optional<std::string> messages = stream_->take()) {
            out_ = std::move(*messages);
            return write_out();
        }
        idle();
    }

    void pause_until(Clock::time_point now) {
        pacing_ = true;
        set_timer(next_write_ - now);
    }

    void idle() {
        if (!stream_->heartbeat().empty() && stream_->heartbeat_every().count() > 0)
            set_timer(stream_->heartbeat_every());
        else
            stop_timer();
    }

    // The timer is set once a write, for the end of its pause; it then also finds a write that
    // waits too long.
    void write_out() {
        if (!open_)
            return;
        writing_ = true;
        write_started_ = Clock::now();
        // Pauses end on the clock's whole multiples of the pace, for every stream alike: the
        // streams of a loop then write one after the other on one wake of it, and their client
        // (often one browser) finds them ready together.
        const Clock::duration since = write_started_.time_since_epoch();
        next_write_ = Clock::time_point((since / limits_.pace + 1) * limits_.pace);
        set_timer(next_write_ - write_started_);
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
        if (Clock::now() < next_write_) {
            pacing_ = true;  // the timer is set for the pause's end
            return;
        }
        write_waiting();
    }

    // ---------------------------------------------------------------- the one timer

    // After the start of a write it ends the pause, and then bounds the write's wait; while the
    // stream is idle it brings the heartbeat.
    void set_timer(Clock::duration after) {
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
            const Clock::time_point stalled = write_started_ + limits_.stall;
            const Clock::time_point now = Clock::now();
            if (now < stalled)
                return set_timer(stalled - now);
            log_.warning("An event stream to " + peer_ + " took no bytes for " +
                         std::to_string(limits_.stall.count()) + " s and was closed.");
            return close();
        }
        if (std::exchange(pacing_, false))
            return write_waiting();
        // Idle for the heartbeat's time; a message that came just now goes in its place.
        if (std::optional<std::string> messages = stream_->take())
            out_ = std::move(*messages);
        else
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
    bool pacing_ = false;  // the timer ends a pause after a write
    Clock::time_point write_started_{};
    Clock::time_point next_write_{};  // the earliest start of the next write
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
