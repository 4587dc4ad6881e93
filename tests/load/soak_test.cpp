// A long run of mixed requests against one program: text drops, settings pages, posts at a low
// rate, the icon, pages that do not exist, malformed requests, new and kept-alive connections,
// and clients that reset the connection in the middle of an answer. The program's resident
// memory half-way and at the end stay within a tenth of each other, it holds as many
// descriptors (Windows: handles) at the end as half-way, and every answer is the expected one.
//
// OXU_SOAK_REQUESTS sets the number of requests (the full soak is bench/soak.sh).
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"
#include "tests/load/traffic.h"

namespace oxu::test {
namespace {

#ifdef _WIN32
constexpr std::uint64_t kDefaultRequests = 4000;  // under Wine every request costs far more
#else
constexpr std::uint64_t kDefaultRequests = 40000;
#endif
constexpr std::size_t kSoakConnections = 32;
// A tenth of the requests warm the program up before the first measure.
constexpr std::uint64_t kWarmUpShare = 10;

enum class Step { drop, page, post, icon, missing, malformed, cut };

constexpr std::string_view step_name(Step step) {
    switch (step) {
        case Step::drop:
            return "text drops";
        case Step::page:
            return "pages";
        case Step::post:
            return "posts";
        case Step::icon:
            return "icons";
        case Step::missing:
            return "404s";
        case Step::malformed:
            return "malformed";
        case Step::cut:
            return "cut off mid-answer";
    }
    return "";
}

// The mix, one step per request number: 200 steps with one post among them.
Step step_of(std::uint64_t n) {
    const std::uint64_t slot = n % 200;
    if (slot == 0)
        return Step::post;
    if (slot < 90)
        return Step::drop;
    if (slot < 120)
        return Step::page;
    if (slot < 140)
        return Step::icon;
    if (slot < 170)
        return Step::missing;
    if (slot < 185)
        return Step::malformed;
    return Step::cut;
}

std::uint64_t requests_wanted() {
    return count_from_environment("OXU_SOAK_REQUESTS", kDefaultRequests);
}

struct Tally {
    std::mutex mutex;
    std::map<Step, std::uint64_t> done;
    std::uint64_t new_connections = 0;
    std::vector<std::string> problems;
    std::uint64_t problem_count = 0;

    void problem(std::string what) {
        std::lock_guard lock(mutex);
        if (problems.size() < 20)
            problems.push_back(std::move(what));
        ++problem_count;
    }
};

class Soak {
  public:
    Soak(std::uint16_t port, std::string target, Tally& tally)
        : port_(port), target_(std::move(target)), tally_(tally) {}

    // Sends requests numbered [first, end) over kSoakConnections clients; every connection is
    // closed when it returns.
    void run(std::uint64_t first, std::uint64_t end) {
        next_ = first;
        end_ = end;
        net::io_context io(2);
        running_ = kSoakConnections;
        for (std::size_t i = 0; i < kSoakConnections; ++i)
            net::co_spawn(io, client(io), net::detached);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&] { io.run(); });
        for (auto& thread : threads)
            thread.join();
    }

  private:
    net::awaitable<void> client(net::io_context& io) {
        tcp::socket socket(io);
        std::string pending;
        bool connected = false;
        std::uint64_t on_this_connection = 0;
        for (std::uint64_t n = next_++; n < end_; n = next_++) {
            const Step step = step_of(n);
            // Every eighth request opens a new connection; the rest reuse one kept alive.
            // Malformed and cut-off requests end theirs.
            if (connected && (on_this_connection >= 8 || n % 8 == 0)) {
                boost::system::error_code ignored;
                socket.close(ignored);
                connected = false;
            }
            if (!connected) {
                socket = tcp::socket(io);
                pending.clear();
                on_this_connection = 0;
                if (!co_await connect_loopback(socket, port_)) {
                    tally_.problem("cannot connect");
                    continue;
                }
                connected = true;
                std::lock_guard lock(tally_.mutex);
                ++tally_.new_connections;
            }
            ++on_this_connection;
            if (co_await exchange(socket, pending, step, n)) {
                std::lock_guard lock(tally_.mutex);
                ++tally_.done[step];
            }
            if (step == Step::malformed || step == Step::cut) {
                boost::system::error_code ignored;
                socket.close(ignored);
                connected = false;
            }
        }
        boost::system::error_code ignored;
        socket.close(ignored);
        --running_;
    }

    // One request of `step`; false (with the problem told) when the answer was wrong.
    net::awaitable<bool> exchange(tcp::socket& socket, std::string& pending, Step step,
                                  std::uint64_t n) {
        std::string request;
        Kind kind = Kind::drop;
        switch (step) {
            case Step::drop:
                request = drop_request(port_, "soak-" + std::to_string(n));
                break;
            case Step::page:
                request = page_request(port_);
                kind = Kind::page;
                break;
            case Step::post:
                request =
                    post_request(port_, Post{post_address(static_cast<std::uint32_t>(n)), target_});
                kind = Kind::post;
                break;
            case Step::icon:
            case Step::cut:
                request = icon_request(port_);
                kind = Kind::icon;
                break;
            case Step::missing:
                request = missing_request(port_);
                kind = Kind::missing;
                break;
            case Step::malformed:
                // Not HTTP: the program answers with the 400 page and closes the connection.
                request = "GET /yo?name=x HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n";
                break;
        }
        if (!co_await write_all(socket, request)) {
            tally_.problem(std::string(step_name(step)) + ": request could not be sent");
            co_return false;
        }
        if (step == Step::malformed) {
            const std::size_t answered = co_await wait_for_close(socket);
            if (answered == 0)
                tally_.problem("malformed request closed without its 400 answer");
            co_return answered != 0;
        }
        if (step == Step::cut) {
            // Some of the answer, then a reset: the program is still writing the icon.
            char some[512];
            boost::system::error_code ec;
            co_await socket.async_read_some(net::buffer(some),
                                            net::redirect_error(net::use_awaitable, ec));
            socket.set_option(net::socket_base::linger(true, 0), ec);
            if (ec)
                tally_.problem("cut: no part of the answer came: " + ec.message());
            co_return !ec;
        }
        const ReadResult read = co_await read_response(socket, pending);
        if (read.outcome != ReadOutcome::response) {
            tally_.problem(std::string(step_name(step)) + ": no whole answer");
            co_return false;
        }
        if (std::string wrong = wrong_answer(kind, read.response); !wrong.empty()) {
            tally_.problem(std::string(step_name(step)) + ": " + wrong);
            co_return false;
        }
        co_return true;
    }

    std::uint16_t port_;
    std::string target_;
    Tally& tally_;
    std::atomic<std::uint64_t> next_{0};
    std::uint64_t end_ = 0;
    std::atomic<std::size_t> running_{0};
};

// The program's figures once the connections of the last run have been closed on its side too:
// waits until the handle count stops changing (the program closes its side when it reads the
// clients' ends).
std::optional<ProcessUse> settled_use(const Program& program) {
    std::optional<ProcessUse> last = process_use(program);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (last && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::optional<ProcessUse> now = process_use(program);
        if (!now || now->handles == last->handles)
            return now;
        last = now;
    }
    return last;
}

TEST(Soak, ManyMixedRequestsLeaveMemoryAndHandlesWhereTheyWere) {
    const std::uint64_t total = requests_wanted();
    const std::uint64_t warm_up = std::max<std::uint64_t>(total / kWarmUpShare, 200);
    TempFolder folder;
    const auto target = folder / "target.txt";
    write_file(target, "");
    Program program(load_options());
    const std::uint16_t port = program.wait_for_port().value_or(0);
    ASSERT_NE(port, 0) << program.output();
    ASSERT_EQ(set_location(port, utf8_of(target))->status, 200);
    const std::optional<ProcessUse> at_start = settled_use(program);
    ASSERT_TRUE(at_start.has_value());

    Tally tally;
    Soak soak(port, utf8_of(target), tally);
    const auto started = std::chrono::steady_clock::now();
    soak.run(0, warm_up);
    const std::optional<ProcessUse> warm = settled_use(program);
    ASSERT_TRUE(warm.has_value());
    // The second half is measured against the first: what a program makes once and keeps (a
    // thread, a cache, under Wine objects of its own) may first appear well after the warm-up,
    // while a leak grows with every half alike.
    const std::uint64_t half = warm_up + (total - warm_up) / 2;
    soak.run(warm_up, half);
    const std::optional<ProcessUse> middle = settled_use(program);
    ASSERT_TRUE(middle.has_value());
    soak.run(half, total);
    const double elapsed = seconds_since(started);
    const std::optional<ProcessUse> end = settled_use(program);
    ASSERT_TRUE(end.has_value());
    ASSERT_TRUE(program.running()) << program.output();

    std::uint64_t answered = 0;
    std::string mix;
    for (const auto& [step, count] : tally.done) {
        answered += count;
        mix +=
            (mix.empty() ? "" : ", ") + std::string(step_name(step)) + " " + std::to_string(count);
    }
    report("soak.requests", std::to_string(total) + " sent, " + std::to_string(answered) +
                                " as expected (" + mix + ")");
    report("soak.new_connections", std::to_string(tally.new_connections));
    report("soak.seconds", std::to_string(elapsed));
    report("soak.requests_per_second", std::to_string(static_cast<double>(total) / elapsed));
    report("soak.resident_kib",
           "start " + std::to_string(at_start->rss_kib) + ", after warm-up " +
               std::to_string(warm->rss_kib) + ", half-way " + std::to_string(middle->rss_kib) +
               ", end " + std::to_string(end->rss_kib) + ", peak " + std::to_string(end->hwm_kib));
    report("soak.open_handles", "start " + std::to_string(at_start->handles) + ", after warm-up " +
                                    std::to_string(warm->handles) + ", half-way " +
                                    std::to_string(middle->handles) + ", end " +
                                    std::to_string(end->handles));
    report("soak.unexpected_answers", std::to_string(tally.problem_count));
    EXPECT_EQ(tally.problem_count, 0u)
        << "the first: " << (tally.problems.empty() ? "" : tally.problems.front());
    EXPECT_EQ(answered, total);
    const double drift = static_cast<double>(end->rss_kib) - static_cast<double>(middle->rss_kib);
    EXPECT_LE(std::abs(drift), 0.10 * static_cast<double>(middle->rss_kib))
        << "resident memory " << middle->rss_kib << " KiB half-way, " << end->rss_kib
        << " KiB at the end";
    // The Windows build's threads library gives a lock an event handle the first time two
    // threads meet on it, and keeps it for the lock's life: a few long-lived locks may first
    // meet late.
#ifdef _WIN32
    constexpr std::uint64_t kFirstContendedLocks = 4;
#else
    constexpr std::uint64_t kFirstContendedLocks = 0;
#endif
    EXPECT_LE(end->handles, middle->handles + kFirstContendedLocks)
        << "open handles " << middle->handles << " half-way, " << end->handles << " at the end";
    // The program still serves, and the target holds the text of one drop.
    EXPECT_EQ(get(port, "/yo?name=after")->status, 200);
    EXPECT_EQ(read_file(target), "after\n");
}

}  // namespace
}  // namespace oxu::test
