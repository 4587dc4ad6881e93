// Connections that hold the server without using it: 5,000 idle keep-alive connections and
// 500 clients sending their request heads a byte at a time. A fresh client is still answered
// while they are held, the slow ones are closed after read_timeout, the idle ones stay usable.
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"

namespace oxu::test {
namespace {

constexpr std::size_t kIdle = 5000;
constexpr std::size_t kSlow = 500;
constexpr unsigned kReadTimeout = 3;  // seconds
constexpr std::chrono::milliseconds kByteInterval{200};

// Everything runs on one client thread, so a socket is never touched from two threads at once;
// the test's main thread only reads the counters and posts work.
class HeldConnections {
  public:
    explicit HeldConnections(std::uint16_t port) : port_(port), guard_(io_) {}

    void start_idle() {
        for (std::size_t i = 0; i < kIdle; ++i) {
            auto socket = std::make_shared<tcp::socket>(io_);
            idle_sockets_.push_back(socket);
            net::co_spawn(io_, idle_client(socket), net::detached);
        }
        // The hang guard: a server that neither answers nor closes must not stop the run.
        guard_.expires_after(kHangGuard * 3);
        guard_.async_wait([this](boost::system::error_code ec) {
            if (ec)
                return;
            hung_ = true;
            close_all();
        });
        thread_ = std::thread([this] { io_.run(); });
    }

    void start_slow() {
        net::post(io_, [this] {
            for (std::size_t i = 0; i < kSlow; ++i) {
                auto socket = std::make_shared<tcp::socket>(io_);
                slow_sockets_.push_back(socket);
                net::co_spawn(io_, slow_client(socket), net::detached);
            }
        });
    }

    // Ends the idle waits: each idle connection then sends its second request.
    void wake_idle() {
        net::post(io_, [this] {
            for (auto& socket : idle_sockets_) {
                boost::system::error_code ignored;
                socket->cancel(ignored);
            }
        });
    }

    void finish() {
        net::post(io_, [this] {
            guard_.cancel();
            close_all();
        });
        thread_.join();
    }

    // Polls `done` until it holds or the hang guard strikes; false then.
    bool wait_until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
        while (!done()) {
            if (hung_ || std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    std::atomic<std::size_t> idle_ready{0};     // answered their first request
    std::atomic<std::size_t> idle_lost{0};      // closed or failed before their second request
    std::atomic<std::size_t> idle_answered{0};  // answered their second request
    std::atomic<std::size_t> idle_done{0};
    std::atomic<std::size_t> slow_started{0};  // sent their first byte
    std::atomic<std::size_t> slow_closed{0};   // closed by the server before a response
    std::atomic<std::size_t> slow_served{0};   // got a response: read_timeout did not act
    std::atomic<std::size_t> slow_failed{0};   // could not connect or send the first byte
    std::atomic<std::size_t> slow_done{0};
    std::vector<double> slow_close_seconds;  // after the first byte; read when done
    std::vector<std::size_t> slow_bytes_sent;
    std::vector<std::string> problems;

  private:
    std::string request(std::string_view target) const {
        return "GET " + std::string(target) +
               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    }

    net::awaitable<void> idle_client(std::shared_ptr<tcp::socket> socket) {
        std::string pending;
        bool held = false;
        if (co_await connect_loopback(*socket, port_) &&
            co_await write_all(*socket, request("/missing"))) {
            const ReadResult first = co_await read_response(*socket, pending);
            if (first.outcome == ReadOutcome::response && first.response.status == 404 &&
                malformation(first.response).empty()) {
                ++idle_ready;
                // Idle until woken: the read ends early only when the server closes.
                char byte;
                boost::system::error_code ec;
                co_await socket->async_read_some(net::buffer(&byte, 1),
                                                 net::redirect_error(net::use_awaitable, ec));
                held = ec == net::error::operation_aborted && !hung_;
            } else {
                problems.push_back("an idle connection's first request was not answered 404");
            }
        }
        if (held && co_await write_all(*socket, request("/missing"))) {
            const ReadResult second = co_await read_response(*socket, pending);
            if (second.outcome == ReadOutcome::response && second.response.status == 404) {
                ++idle_answered;
            } else {
                ++idle_lost;
            }
        } else {
            ++idle_lost;
        }
        boost::system::error_code ignored;
        socket->close(ignored);
        ++idle_done;
    }

    net::awaitable<void> slow_client(std::shared_ptr<tcp::socket> socket) {
        const std::string head =
            "GET /yo?name=slow HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
            "\r\nUser-Agent: one byte at a time\r\n\r\n";
        if (!co_await connect_loopback(*socket, port_)) {
            ++slow_failed;
            ++slow_done;
            co_return;
        }
        const auto first_byte = std::chrono::steady_clock::now();
        net::steady_timer pause(socket->get_executor());
        std::size_t sent = 0;
        bool closed = false;
        bool answered = false;
        for (; sent < head.size() && !closed; ++sent) {
            if (!co_await write_all(*socket, head.substr(sent, 1))) {
                closed = true;
                break;
            }
            if (sent == 0)
                ++slow_started;
            // Wait for the next byte's turn, watching for the server's close meanwhile.
            pause.expires_after(kByteInterval);
            pause.async_wait([socket](boost::system::error_code ec) {
                if (!ec) {
                    boost::system::error_code ignored;
                    socket->cancel(ignored);
                }
            });
            char byte;
            boost::system::error_code ec;
            const std::size_t got = co_await socket->async_read_some(
                net::buffer(&byte, 1), net::redirect_error(net::use_awaitable, ec));
            pause.cancel();
            if (got > 0) {
                answered = true;  // anything the server sends to half a head is an answer
                break;
            }
            if (ec != net::error::operation_aborted || hung_)
                closed = true;
        }
        if (answered) {
            ++slow_served;
        } else if (sent == 0) {
            ++slow_failed;
        } else if (closed) {
            ++slow_closed;
            slow_close_seconds.push_back(seconds_since(first_byte));
            slow_bytes_sent.push_back(sent);
        } else {
            std::string pending;
            const ReadResult read = co_await read_response(*socket, pending);
            if (read.outcome == ReadOutcome::response) {
                ++slow_served;
            } else {
                ++slow_closed;
                slow_close_seconds.push_back(seconds_since(first_byte));
                slow_bytes_sent.push_back(sent);
            }
        }
        boost::system::error_code ignored;
        socket->close(ignored);
        ++slow_done;
    }

    void close_all() {
        for (auto* sockets : {&idle_sockets_, &slow_sockets_}) {
            for (auto& socket : *sockets) {
                boost::system::error_code ignored;
                socket->close(ignored);
            }
        }
    }

    std::uint16_t port_;
    net::io_context io_{1};
    net::steady_timer guard_;
    std::atomic<bool> hung_{false};
    std::vector<std::shared_ptr<tcp::socket>> idle_sockets_;
    std::vector<std::shared_ptr<tcp::socket>> slow_sockets_;
    std::thread thread_;
};

TEST(Load, IdleAndSlowConnectionsDoNotStarveAFreshClient) {
    ASSERT_GE(load_process().open_files_limit, kIdle + kSlow + 200)
        << "too few open files allowed for the clients";
    Program program(load_options({{"OXU_PYREL_READ_TIMEOUT", std::to_string(kReadTimeout)},
                                  {"OXU_PYREL_KEEP_ALIVE", "120"}}));
    const std::uint16_t port = program.wait_for_port().value_or(0);
    ASSERT_NE(port, 0) << program.output();
    TempFolder folder;
    const auto target = folder / "target.txt";
    write_file(target, "");
    ASSERT_EQ(set_location(port, utf8_of(target))->status, 200);

    HeldConnections held(port);
    held.start_idle();
    ASSERT_TRUE(held.wait_until([&] { return held.idle_ready + held.idle_done >= kIdle; }));
    EXPECT_EQ(held.idle_ready.load(), kIdle);
    held.start_slow();
    ASSERT_TRUE(held.wait_until([&] { return held.slow_started + held.slow_failed >= kSlow; }));
    EXPECT_EQ(held.slow_failed.load(), 0u);

    // A fresh client while all of them are held.
    const auto asked = std::chrono::steady_clock::now();
    const auto fresh = get(port, "/yo?name=fresh");
    const double fresh_seconds = seconds_since(asked);
    const std::size_t idle_lost_then = held.idle_lost;
    const std::size_t slow_closed_then = held.slow_closed;
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->status, 200);
    EXPECT_EQ(read_file(target), "fresh\n");
    report("held.idle_connections", std::to_string(held.idle_ready.load()));
    report("held.slow_clients", std::to_string(held.slow_started.load()));
    report("held.fresh_client_answered_in_ms", std::to_string(fresh_seconds * 1000));
    report("held.slow_clients_still_held_then", std::to_string(kSlow - slow_closed_then));
    EXPECT_EQ(idle_lost_then, 0u) << "idle connections were dropped before the fresh client";
    EXPECT_LT(slow_closed_then, kSlow) << "the fresh client was answered only after every "
                                          "slow client had been dropped";

    // The slow ones are dropped by read_timeout before their heads are complete.
    ASSERT_TRUE(held.wait_until([&] { return held.slow_done >= kSlow; }));
    EXPECT_EQ(held.slow_served.load(), 0u);
    EXPECT_EQ(held.slow_closed.load(), kSlow);
    if (!held.slow_close_seconds.empty()) {
        const auto [shortest, longest] =
            std::minmax_element(held.slow_close_seconds.begin(), held.slow_close_seconds.end());
        const auto [fewest, most] =
            std::minmax_element(held.slow_bytes_sent.begin(), held.slow_bytes_sent.end());
        report("held.slow_closed_after_seconds", std::to_string(*shortest) + " to " +
                                                     std::to_string(*longest) + " (read_timeout " +
                                                     std::to_string(kReadTimeout) + " s)");
        report("held.slow_bytes_sent_before_close",
               std::to_string(*fewest) + " to " + std::to_string(*most));
    }

    // The idle ones were held all along and still serve.
    held.wake_idle();
    ASSERT_TRUE(held.wait_until([&] { return held.idle_done >= kIdle; }));
    EXPECT_EQ(held.idle_answered.load(), kIdle);
    EXPECT_EQ(held.idle_lost.load(), 0u);
    report("held.idle_answered_again", std::to_string(held.idle_answered.load()));
    held.finish();
    EXPECT_TRUE(held.problems.empty()) << (held.problems.empty() ? "" : held.problems.front());
    EXPECT_TRUE(program.running()) << program.output();
}

}  // namespace
}  // namespace oxu::test
