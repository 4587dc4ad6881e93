// The program ended without warning (SIGKILL; on Windows TerminateProcess, as Task Manager ends
// a program) at random moments while many connections post new locations and drop texts, then
// started again on the same profile, twenty times in a row. After every start: the database
// passes its integrity check, every post answered 200 is a row, the settings page is served, and
// each target holds one sent text whole: a drop puts a new file in the target's place in one
// step, so no kill leaves a target empty or cut, and a kill leaves at most one of the drops'
// temporary files behind.
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"
#include "tests/load/traffic.h"

namespace oxu::test {
namespace {

constexpr int kKills = 20;
constexpr std::size_t kKillConnections = 48;
constexpr std::size_t kKillTargets = 4;
// When the kill comes after the load starts, drawn evenly from this range.
constexpr int kEarliestKillMs = 100;
constexpr int kLatestKillMs = 1500;
// How long the clients' connections may stay open after the kill before they are closed here.
constexpr std::chrono::seconds kAfterKill{10};

// Everything the clients of all rounds sent and were answered.
struct Ledger {
    std::mutex mutex;
    std::set<std::string> names_sent;
    std::set<Post> posts_answered;
    std::size_t drops_answered = 0;
    std::size_t pages_answered = 0;
    std::vector<std::string> problems;
};

class KillRound {
  public:
    KillRound(std::uint16_t port, const std::vector<std::string>& targets, int round,
              Ledger& ledger, std::atomic<std::uint32_t>& post_counter)
        : port_(port), targets_(targets), round_(round), ledger_(ledger), posts_(post_counter) {}

    // Runs the clients until `kill` has ended the program and every connection has failed.
    template <typename Kill>
    void run(std::chrono::milliseconds kill_after, Kill kill) {
        net::io_context io(2);
        std::vector<std::shared_ptr<tcp::socket>> sockets;
        for (std::size_t i = 0; i < kKillConnections; ++i) {
            sockets.push_back(std::make_shared<tcp::socket>(io));
            net::co_spawn(io, client(i, sockets.back()), net::detached);
        }
        net::steady_timer guard(io, kill_after + kHangGuard);
        close_when_hung(guard, sockets, hung_);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&] { io.run(); });
        std::this_thread::sleep_for(kill_after);
        kill();
        // The dead program can hold no connection; one the system has not closed after a while
        // is closed here and counted (under Wine a few may outlive their process's end).
        const auto waited = std::chrono::steady_clock::now();
        while (running_.load() > 0 && !hung_ &&
               std::chrono::steady_clock::now() - waited < kAfterKill) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        left_open_ = running_.load();
        if (left_open_ > 0) {
            net::post(io, [&sockets] {
                for (const auto& socket : sockets) {
                    boost::system::error_code ignored;
                    socket->close(ignored);
                }
            });
        }
        while (running_.load() > 0 && !hung_)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        guard.cancel();
        for (auto& thread : threads)
            thread.join();
    }

    bool hung() const { return hung_; }
    std::size_t left_open() const { return left_open_; }

  private:
    net::awaitable<void> client(std::size_t index, std::shared_ptr<tcp::socket> socket) {
        std::string pending;
        bool connected = false;
        for (std::size_t seq = 0; !hung_; ++seq) {
            if (!connected) {
                if (!co_await connect_loopback(*socket, port_))
                    break;  // the program is gone
                connected = true;
            }
            const std::size_t slot = (index + seq) % 20;
            Kind kind = slot < 12 ? Kind::drop : slot < 17 ? Kind::post : Kind::page;
            std::string request;
            std::string name;
            Post post;
            if (kind == Kind::drop) {
                // Lengths from a few bytes to a few kilobytes, so that a write cut short would
                // show as a text that was never sent.
                name = "r" + std::to_string(round_) + "c" + std::to_string(index) + "s" +
                       std::to_string(seq) + "-" +
                       std::string((index * 131 + seq * 37) % 3000, 'x');
                std::lock_guard lock(ledger_.mutex);
                ledger_.names_sent.insert(name);
                request = drop_request(port_, name);
            } else if (kind == Kind::post) {
                post = Post{post_address(++posts_), targets_[(index + seq) % targets_.size()]};
                request = post_request(port_, post);
            } else {
                request = page_request(port_);
            }
            if (!co_await write_all(*socket, request))
                break;
            const ReadResult read = co_await read_response(*socket, pending);
            if (read.outcome != ReadOutcome::response)
                break;  // killed while this request was on its way
            std::lock_guard lock(ledger_.mutex);
            if (std::string wrong = wrong_answer(kind, read.response); !wrong.empty()) {
                ledger_.problems.push_back(wrong);
                continue;
            }
            if (kind == Kind::drop)
                ++ledger_.drops_answered;
            else if (kind == Kind::post)
                ledger_.posts_answered.insert(post);
            else
                ++ledger_.pages_answered;
            if (read.response.header("Connection") == "close") {
                boost::system::error_code ignored;
                socket->close(ignored);
                *socket = tcp::socket(socket->get_executor());
                pending.clear();
                connected = false;
            }
        }
        boost::system::error_code ignored;
        socket->close(ignored);
        --running_;
    }

    std::uint16_t port_;
    const std::vector<std::string>& targets_;
    int round_;
    Ledger& ledger_;
    std::atomic<std::uint32_t>& posts_;
    std::atomic<std::size_t> running_{kKillConnections};
    std::atomic<bool> hung_{false};
    std::size_t left_open_ = 0;
};

std::string integrity_of(const std::filesystem::path& db_file) {
    sqlite3* db = nullptr;
    const std::string path = utf8_of(db_file);
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        return "cannot open: " + message;
    }
    sqlite3_busy_timeout(db, 5000);
    std::string verdict;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
        verdict = std::string("cannot check: ") + sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* line = sqlite3_column_text(statement, 0);
            verdict += verdict.empty() ? "" : "; ";
            verdict += line ? reinterpret_cast<const char*>(line) : "(null)";
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return verdict;
}

// The names of the drops' temporary files in `folder`.
std::set<std::string> temporary_files_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".oxu_pyrel-") && name.ends_with(".tmp"))
            names.insert(name);
    }
    return names;
}

TEST(Kill, TwentyKillsAtRandomMomentsLoseNoAnsweredChange) {
    TempFolder profile;
    TempFolder work;
    ProgramOptions options = load_options();
    options.home = profile.path();         // the same profile for every start (POSIX)
    options.working_folder = work.path();  // under Wine the prefix is the profile anyway
    std::vector<std::string> targets;
    std::set<std::string> names_sent;
    // Each target in a folder of its own: drops to different targets run side by side, so a
    // kill may catch several mid-replace, but never two drops to one target.
    std::vector<std::filesystem::path> folders;
    for (std::size_t i = 0; i < kKillTargets; ++i) {
        folders.push_back(work / ("target-" + std::to_string(i)));
        std::filesystem::create_directory(folders.back());
        const auto path = folders.back() / "target.txt";
        write_file(path, "seed\n");
        targets.push_back(utf8_of(path));
    }

    std::random_device entropy;
    const unsigned seed = entropy();
    report("kill.seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kill_ms(kEarliestKillMs, kLatestKillMs);

    Ledger ledger;
    ledger.names_sent.insert("seed");
    std::atomic<std::uint32_t> post_counter{0};
    std::size_t rows_before = 0;
    std::size_t empty_targets = 0;
    std::size_t torn_targets = 0;
    std::size_t lost_posts = 0;
    int kills = 0;
    std::size_t left_open = 0;
    std::set<std::string> temporary_files_seen;
    std::size_t most_temporary_files_left_by_a_kill = 0;
    std::optional<Program> program;
    for (int round = 0; round <= kKills; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        program.emplace(options);
        const std::uint16_t port = program->wait_for_port().value_or(0);
        ASSERT_NE(port, 0) << program->output();

        const auto page = get(port, "/");
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->status, 200) << program->output();
        EXPECT_EQ(integrity_of(settings_db_file(*program)), "ok");
        const std::vector<StoredRow> rows = stored_rows(*program);
        if (round == 0) {
            rows_before = rows.size();
            ASSERT_EQ(set_location(port, targets.front())->status, 200);
        } else {
            std::size_t unreadable = 0;
            const std::set<Post> stored = stored_posts(rows, rows_before, unreadable);
            EXPECT_EQ(unreadable, 0u);
            std::size_t lost = 0;
            for (const Post& post : ledger.posts_answered)
                lost += stored.contains(post) ? 0 : 1;
            EXPECT_EQ(lost, 0u) << "posts answered 200 but not stored";
            lost_posts = lost;
            for (const std::string& target : targets) {
                const std::string content = read_file(target);
                switch (judge_target(content, ledger.names_sent)) {
                    case TargetState::one_text:
                        break;
                    case TargetState::empty:
                        ++empty_targets;
                        // Counted, then made whole again so a later empty file is a new one.
                        write_file(target, "seed\n");
                        break;
                    case TargetState::torn:
                        ++torn_targets;
                        ADD_FAILURE()
                            << target << " holds " << content.size()
                            << " bytes that are not one sent text: " << content.substr(0, 60);
                        write_file(target, "seed\n");
                        break;
                }
            }
        }
        if (round == kKills)
            break;

        KillRound load(port, targets, round, ledger, post_counter);
        bool alive_at_kill = false;
        load.run(std::chrono::milliseconds(kill_ms(random)), [&] {
            alive_at_kill = program->running();
            program->kill();
        });
        ++kills;
        left_open += load.left_open();
        for (const auto& folder : folders) {
            std::size_t left_by_this_kill = 0;
            for (const std::string& name : temporary_files_in(folder))
                left_by_this_kill += temporary_files_seen.insert(name).second ? 1 : 0;
            most_temporary_files_left_by_a_kill =
                std::max(most_temporary_files_left_by_a_kill, left_by_this_kill);
        }
        EXPECT_TRUE(alive_at_kill)
            << "the program ended before it was killed: " << program->output();
        EXPECT_FALSE(load.hung());
        program.reset();
    }

    std::size_t unreadable = 0;
    const std::size_t rows_found = [&] {
        const std::set<Post> stored = stored_posts(stored_rows(*program), rows_before, unreadable);
        std::size_t found = 0;
        for (const Post& post : ledger.posts_answered)
            found += stored.contains(post) ? 1 : 0;
        return found;
    }();
    report("kill.kills", std::to_string(kills));
    report("kill.posts_answered", std::to_string(ledger.posts_answered.size()));
    report("kill.rows_found", std::to_string(rows_found) + " of the posts answered, " +
                                  std::to_string(post_counter.load()) + " posts sent");
    report("kill.drops_answered", std::to_string(ledger.drops_answered));
    report("kill.pages_answered", std::to_string(ledger.pages_answered));
    report("kill.targets_found_empty", std::to_string(empty_targets));
    report("kill.texts_found_torn", std::to_string(torn_targets));
    report("kill.problems", std::to_string(ledger.problems.size()));
    report("kill.connections_left_open_after_the_kill", std::to_string(left_open));
    std::size_t temporary_files_at_the_end = 0;
    for (const auto& folder : folders)
        temporary_files_at_the_end += temporary_files_in(folder).size();
    report("kill.most_temporary_files_left_by_one_kill_beside_one_target",
           std::to_string(most_temporary_files_left_by_a_kill));
    report("kill.temporary_files_at_the_end", std::to_string(temporary_files_at_the_end));
#ifndef _WIN32
    EXPECT_EQ(left_open, 0u) << "the system closes a killed process's sockets at once";
#endif
    EXPECT_EQ(kills, kKills);
    EXPECT_EQ(empty_targets, 0u) << "a drop left a target empty";
    EXPECT_LE(most_temporary_files_left_by_a_kill, 1u);
    EXPECT_EQ(lost_posts, 0u);
    EXPECT_EQ(rows_found, ledger.posts_answered.size());
    EXPECT_GT(ledger.posts_answered.size(), 0u);
    EXPECT_GT(ledger.drops_answered, 0u);
    EXPECT_TRUE(ledger.problems.empty())
        << ledger.problems.size() << " wrong answers, the first: " << ledger.problems.front();
}

}  // namespace
}  // namespace oxu::test
