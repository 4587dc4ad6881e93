// Thousands of keep-alive connections (hundreds under Wine) mixing text drops, settings pages
// and settings posts for half a minute: the program stays up, every response is well-formed,
// every post answered 200 is a row of the database, and each target file holds exactly one
// request's text.
#include <utility>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/settings.h"
#include "tests/load/load_support.h"
#include "tests/load/traffic.h"

namespace oxu::test {
namespace {

#ifdef _WIN32
// Under Wine 2,000 connections are served too, but each then costs far more (see
// tests/load/README.md); OXU_LOAD_CONNECTIONS runs that many.
constexpr std::size_t kDefaultConnections = 600;
#else
constexpr std::size_t kDefaultConnections = 2000;
#endif

std::size_t connections_wanted() {
    return count_from_environment("OXU_LOAD_CONNECTIONS", kDefaultConnections);
}
#ifdef _WIN32
constexpr std::chrono::seconds kLoadTime{20};  // keeps the Wine stage within its share of CI
#else
constexpr std::chrono::seconds kLoadTime{30};
#endif
constexpr std::size_t kMixedTargets = 4;
// Client threads: few, the machine's cores are the server's too.
constexpr unsigned kClientThreads = 2;

// What one connection did; touched only by its own coroutine, read after the run.
struct ConnectionLog {
    std::map<Kind, std::size_t> answered;
    std::vector<std::string> drops_sent;  // every name sent in a text drop
    std::vector<Post> posts_sent;
    std::vector<Post> posts_answered;  // with 200
    std::vector<std::string> problems;
    std::size_t reconnects = 0;
    bool finished = false;
};

class MixedLoad {
  public:
    MixedLoad(std::uint16_t port, std::vector<std::string> targets)
        : port_(port), targets_(std::move(targets)), logs_(connections_wanted()) {}

    void run() {
        deadline_ = std::chrono::steady_clock::now() + kLoadTime;
        net::io_context io(kClientThreads);
        std::vector<std::shared_ptr<tcp::socket>> sockets;
        for (std::size_t i = 0; i < logs_.size(); ++i) {
            auto socket = std::make_shared<tcp::socket>(io);
            sockets.push_back(socket);
            net::co_spawn(io, client(i, socket), net::detached);
        }
        // The hang guard: a server that stops answering must not stop the run.
        net::steady_timer guard(io, kLoadTime + kHangGuard);
        close_when_hung(guard, sockets, hung_);
        std::atomic<std::size_t> running{logs_.size()};
        running_ = &running;
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kClientThreads; ++t)
            threads.emplace_back([&] { io.run(); });
        // Once every client is done, the guard is all that is left.
        while (running.load() > 0 && !hung_)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        guard.cancel();
        for (auto& thread : threads)
            thread.join();
    }

    const std::vector<ConnectionLog>& logs() const { return logs_; }
    bool hung() const { return hung_; }

  private:
    std::string request_for(Kind kind, std::size_t connection, std::size_t round,
                            ConnectionLog& log) {
        switch (kind) {
            case Kind::drop: {
                std::string name = "n-" + std::to_string(connection) + "-" + std::to_string(round);
                log.drops_sent.push_back(name);
                return drop_request(port_, name);
            }
            case Kind::post: {
                const Post post{post_address(++posts_),
                                targets_[(connection + round) % targets_.size()]};
                log.posts_sent.push_back(post);
                return post_request(port_, post);
            }
            default:
                return page_request(port_);
        }
    }

    net::awaitable<void> client(std::size_t index, std::shared_ptr<tcp::socket> socket) {
        ConnectionLog& log = logs_[index];
        std::string pending;
        bool connected = false;
        for (std::size_t round = 0; std::chrono::steady_clock::now() < deadline_ && !hung_;
             ++round) {
            if (!connected) {
                if (!co_await connect_loopback(*socket, port_)) {
                    log.problems.push_back("cannot connect");
                    break;
                }
                connected = true;
            }
            // Half text drops, the rest pages and posts; each connection starts elsewhere in
            // the cycle so that every kind runs at every moment.
            const std::size_t slot = (index + round) % 10;
            const Kind kind = slot < 5 ? Kind::drop : slot < 8 ? Kind::page : Kind::post;
            const std::string request = request_for(kind, index, round, log);
            if (!co_await write_all(*socket, request)) {
                log.problems.push_back("request could not be sent");
                break;
            }
            const ReadResult read = co_await read_response(*socket, pending);
            if (read.outcome != ReadOutcome::response) {
                log.problems.push_back(read.outcome == ReadOutcome::closed
                                           ? "connection closed without a response"
                                           : "response does not parse: " + pending.substr(0, 80));
                break;
            }
            if (std::string wrong = wrong_answer(kind, read.response); !wrong.empty()) {
                log.problems.push_back(wrong);
                continue;
            }
            ++log.answered[kind];
            if (kind == Kind::post)
                log.posts_answered.push_back(log.posts_sent.back());
            // The server may end a connection after any response; a new one takes its place.
            if (read.response.header("Connection") == "close") {
                boost::system::error_code ignored;
                socket->close(ignored);
                *socket = tcp::socket(socket->get_executor());
                pending.clear();
                connected = false;
                ++log.reconnects;
            }
        }
        boost::system::error_code ignored;
        socket->close(ignored);
        log.finished = true;
        --*running_;
    }

    std::uint16_t port_;
    std::vector<std::string> targets_;
    std::vector<ConnectionLog> logs_;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<std::uint32_t> posts_{0};
    std::atomic<bool> hung_{false};
    std::atomic<std::size_t>* running_ = nullptr;
};

TEST(Load, ManyConnectionsMixTheRoutesAndLoseNothing) {
    const std::size_t connections = connections_wanted();
    ASSERT_GE(load_process().open_files_limit, connections + 200)
        << "too few open files allowed for the clients";
    TempFolder folder;
    std::vector<std::string> targets;
    for (std::size_t i = 0; i < kMixedTargets; ++i) {
        const auto path = folder / ("target-" + std::to_string(i) + ".txt");
        write_file(path, "");
        targets.push_back(utf8_of(path));
    }
    Program program(load_options());
    const std::uint16_t port = program.wait_for_port().value_or(0);
    ASSERT_NE(port, 0) << program.output();
    ASSERT_EQ(set_location(port, targets.front())->status, 200);
    const std::vector<StoredRow> before = stored_rows(program);
    ASSERT_FALSE(before.empty());

    const auto started = std::chrono::steady_clock::now();
    MixedLoad load(port, targets);
    load.run();
    const double elapsed = seconds_since(started);

    // Still up, and still serving.
    EXPECT_FALSE(load.hung()) << "the server stopped answering";
    EXPECT_TRUE(program.running()) << program.output();
    const auto after_drop = get(port, "/yo?name=after");
    ASSERT_TRUE(after_drop.has_value());
    EXPECT_EQ(after_drop->status, 200);

    std::map<Kind, std::size_t> answered;
    std::set<std::string> drops_sent;
    std::set<Post> posts_sent;
    std::set<Post> posts_answered;
    std::vector<std::string> problems;
    std::size_t reconnects = 0;
    std::size_t unfinished = 0;
    for (const ConnectionLog& log : load.logs()) {
        for (const auto& [kind, count] : log.answered)
            answered[kind] += count;
        drops_sent.insert(log.drops_sent.begin(), log.drops_sent.end());
        posts_sent.insert(log.posts_sent.begin(), log.posts_sent.end());
        posts_answered.insert(log.posts_answered.begin(), log.posts_answered.end());
        problems.insert(problems.end(), log.problems.begin(), log.problems.end());
        reconnects += log.reconnects;
        unfinished += log.finished ? 0 : 1;
    }
    const std::size_t total = answered[Kind::drop] + answered[Kind::page] + answered[Kind::post];
    report("load.connections", std::to_string(connections));
    report("load.seconds", std::to_string(elapsed));
    report("load.responses", std::to_string(total) + " (text drops " +
                                 std::to_string(answered[Kind::drop]) + ", pages " +
                                 std::to_string(answered[Kind::page]) + ", posts " +
                                 std::to_string(answered[Kind::post]) + ")");
    report("load.responses_per_second", std::to_string(static_cast<double>(total) / elapsed));
    report("load.reconnects", std::to_string(reconnects));
    report("load.problems", std::to_string(problems.size()));
    EXPECT_EQ(unfinished, 0u);
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: "
                                  << (problems.empty() ? "" : problems.front())
                                  << "\nthe program's first failure: "
                                  << logged_line(program, "Debug: ");
    EXPECT_GT(answered[Kind::drop], 0u);
    EXPECT_GT(answered[Kind::page], 0u);
    EXPECT_GT(answered[Kind::post], 0u);

    // Every post answered 200 is a row; no row appears that was not posted; no earlier row is
    // gone or changed.
    const std::vector<StoredRow> after = stored_rows(program);
    ASSERT_GE(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].settings, before[i].settings);
    }
    std::size_t unreadable = 0;
    const std::set<Post> stored = stored_posts(after, before.size(), unreadable);
    EXPECT_EQ(unreadable, 0u);
    EXPECT_EQ(stored.size(), after.size() - before.size()) << "a post stored twice";
    std::size_t lost = 0;
    for (const Post& post : posts_answered)
        lost += stored.count(post) == 0 ? 1 : 0;
    std::size_t unexpected = 0;
    for (const Post& post : stored)
        unexpected += posts_sent.count(post) == 0 ? 1 : 0;
    report("load.rows_stored", std::to_string(stored.size()));
    report("load.rows_lost", std::to_string(lost));
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(unexpected, 0u);

    // Each target holds the text of one request whole, or nothing if no drop reached it.
    drops_sent.insert("after");
    std::size_t written = 0;
    for (const std::string& target : targets) {
        const std::string text = read_file(target);
        const TargetState state = judge_target(text, drops_sent);
        written += state == TargetState::one_text ? 1 : 0;
        EXPECT_NE(state, TargetState::torn) << target << " holds " << text.substr(0, 80);
    }
    EXPECT_GT(written, 0u);
    const auto latest = settings_from_json(after.back().settings);
    ASSERT_TRUE(latest);
    EXPECT_EQ(read_file(latest->location), "after\n");
}

}  // namespace
}  // namespace oxu::test
