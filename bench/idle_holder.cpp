// Holds many idle keep-alive connections to the program while something else measures it.
//
//   oxu_idle_holder PORT COUNT MAX_SECONDS
//
// Opens COUNT connections to 127.0.0.1:PORT (at most 200 being set up at a time), sends one
// GET /favicon.ico on each and reads its answer, so that every connection is a served keep-alive
// connection, then prints "held N" (N answered) and waits. When a line or end of input arrives
// on standard input, or MAX_SECONDS have passed, it sends a second request on every connection
// and prints "alive A of N": how many the server still answered within two minutes. Exit status 0
// when every connection was held and still answered, 1 otherwise.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr std::size_t kSettingUpAtOnce = 200;

struct Held {
    explicit Held(net::io_context& io) : socket(io) {}
    tcp::socket socket;
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    http::response<http::string_body> response;
    bool ok = false;
};

class Holder {
  public:
    Holder(net::io_context& io, tcp::endpoint server, std::size_t count)
        : io_(io), server_(server), count_(count) {}

    void start() {
        for (std::size_t i = 0; i < kSettingUpAtOnce && i < count_; ++i)
            open_next();
    }

    // Sends a second request on every held connection; `done` runs once all have answered.
    void check(std::function<void(std::size_t alive)> done) {
        checked_ = 0;
        alive_ = 0;
        done_ = std::move(done);
        if (held_.empty())
            return done_(0);
        for (const auto& held : held_)
            exchange(held, [this](const std::shared_ptr<Held>&, bool ok) {
                alive_ += ok ? 1 : 0;
                if (++checked_ == held_.size())
                    done_(alive_);
            });
    }

    // How many have answered the second request so far.
    std::size_t alive() const { return alive_; }

    std::function<void(std::size_t held)> on_all_held;

  private:
    using Answered = std::function<void(const std::shared_ptr<Held>&, bool)>;

    void open_next() {
        if (started_ == count_)
            return;
        ++started_;
        auto held = std::make_shared<Held>(io_);
        held->socket.async_connect(server_, [this, held](beast::error_code ec) {
            if (ec)
                return settled(held, false);
            exchange(held, [this](const std::shared_ptr<Held>& h, bool ok) { settled(h, ok); });
        });
    }

    void exchange(const std::shared_ptr<Held>& held, Answered answered) {
        held->request = {http::verb::get, "/favicon.ico", 11};
        held->request.set(http::field::host, "127.0.0.1");
        held->response = {};
        http::async_write(
            held->socket, held->request, [held, answered](beast::error_code ec, std::size_t) {
                if (ec)
                    return answered(held, false);
                http::async_read(held->socket, held->buffer, held->response,
                                 [held, answered](beast::error_code ec, std::size_t) {
                                     const bool ok = !ec &&
                                                     held->response.result() == http::status::ok &&
                                                     held->response.keep_alive();
                                     // Only the answer's status counts: ten thousand icons
                                     // kept would be 1.6 GB of this process for nothing.
                                     held->response.body() = {};
                                     held->buffer.shrink_to_fit();
                                     answered(held, ok);
                                 });
            });
    }

    void settled(const std::shared_ptr<Held>& held, bool ok) {
        if (ok)
            held_.push_back(held);
        ++settled_;
        if (settled_ == count_) {
            if (on_all_held)
                on_all_held(held_.size());
            return;
        }
        open_next();
    }

    net::io_context& io_;
    tcp::endpoint server_;
    std::size_t count_;
    std::size_t started_ = 0;
    std::size_t settled_ = 0;
    std::vector<std::shared_ptr<Held>> held_;
    std::size_t checked_ = 0;
    std::size_t alive_ = 0;
    std::function<void(std::size_t)> done_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT COUNT MAX_SECONDS\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    const auto count = static_cast<std::size_t>(std::atol(argv[2]));
    const auto max_seconds = std::atoi(argv[3]);

    net::io_context io;
    Holder holder(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), port), count);
    net::steady_timer deadline(io);
    std::size_t held_count = 0;
    std::size_t alive_count = 0;
    bool checking = false;

    const auto report = [&](std::size_t alive) {
        alive_count = alive;
        std::printf("alive %zu of %zu\n", alive, held_count);
        std::fflush(stdout);
        io.stop();
    };
    const auto check = [&] {
        if (checking)
            return;
        checking = true;
        // A connection that never answers must not hold up the bench: what has answered
        // within two minutes counts.
        deadline.expires_after(std::chrono::seconds(120));
        deadline.async_wait([&](beast::error_code ec) {
            if (!ec)
                report(holder.alive());
        });
        holder.check([&](std::size_t alive) { report(alive); });
    };

    holder.on_all_held = [&](std::size_t held) {
        held_count = held;
        std::printf("held %zu\n", held);
        std::fflush(stdout);
        deadline.expires_after(std::chrono::seconds(max_seconds));
        deadline.async_wait([&](beast::error_code ec) {
            if (!ec)
                check();
        });
        // Whoever started us says when the measurement is over.
        std::thread([&io, &check] {
            std::string line;
            std::getline(std::cin, line);
            net::post(io, check);
        }).detach();
    };
    holder.start();
    io.run();
    // The input reader may still be blocked in getline: leave without running destructors.
    std::fflush(stdout);
    std::_Exit(held_count == count && alive_count == count ? 0 : 1);
}
