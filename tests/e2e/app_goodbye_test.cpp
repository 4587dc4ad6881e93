// The clean goodbye: asked to end as the system or another program asks (POSIX: SIGTERM and
// SIGINT; Windows: the end of the session, an installer's close, WM_CLOSE) while drops and posts
// are under way, the program takes no new connections, answers the requests it has begun, says
// why it ends and exits with status 0, leaving nothing half done.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"
#include "tests/support/end_request.h"

namespace oxu::test {
namespace {

std::string integrity_of(const std::filesystem::path& db_file) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(utf8_of(db_file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return verdict;
}

// One request on a fresh connection; nothing when the server refused or dropped it.
std::optional<HttpResponse> try_round_trip(std::uint16_t port, const std::string& raw) {
    try {
        return round_trip(port, raw);
    } catch (const std::exception&) {
        return std::nullopt;  // the listening socket is closed
    }
}

TEST(AppGoodbye, RequestsInProgressAreAnsweredAndNothingIsLeftHalfDone) {
    for (const EndWay& way : end_ways()) {
        SCOPED_TRACE(way.name);
        Program program(loopback_options());
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
        const TempFolder folder;
        const std::string target = utf8_of(folder / "target.txt");
        const std::string location_form = "location=" + form_encode(target);
        ASSERT_EQ(set_location(*port, target).value_or(HttpResponse{}).status, 200);
        const std::size_t rows_before = stored_rows(program).size();

        // Begun before the request to end: a drop whose head and a post whose body are cut
        // short; the rest comes while the program is saying goodbye.
        Connection drop(*port);
        ASSERT_TRUE(drop.send("GET /yo?name=begun HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        const std::string post_bytes = http_request("POST", "/", kFormType, location_form);
        const std::size_t post_split = post_bytes.size() - 5;
        Connection post(*port);
        ASSERT_TRUE(post.send(post_bytes.substr(0, post_split)));

        // Clients that drop and post on fresh connections through it all, until refused. They
        // are stopped and joined however the test leaves.
        std::atomic<int> answered_posts{0};
        std::mutex texts_mutex;
        std::set<std::string> answered_texts{"begun\n"};
        std::vector<std::jthread> clients;
        for (int id = 0; id < 2; ++id) {
            clients.emplace_back([&, id](std::stop_token stop) {
                for (int i = 0; !stop.stop_requested(); ++i) {
                    const std::string text = "client" + std::to_string(id) + "-" +
                                             std::to_string(i) + std::string(300, 'x');
                    const auto answer =
                        try_round_trip(*port, http_request("GET", "/yo?name=" + text));
                    if (!answer || answer->status != 200)
                        return;
                    const std::lock_guard lock(texts_mutex);
                    answered_texts.insert(text + "\n");
                }
            });
        }
        clients.emplace_back([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const auto answer =
                    try_round_trip(*port, http_request("POST", "/", kFormType, location_form));
                if (!answer || answer->status != 200)
                    return;
                ++answered_posts;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        ASSERT_TRUE(ask_to_end(program.process_id(), way));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(program.running()) << "it did not wait for the requests it had begun";
        ASSERT_TRUE(drop.send("\r\n"));
        ASSERT_TRUE(post.send(post_bytes.substr(post_split)));
        const auto dropped = drop.receive();
        const auto posted = post.receive();
        ASSERT_TRUE(dropped) << program.output();
        ASSERT_TRUE(posted) << program.output();
        EXPECT_EQ(dropped->status, 200);
        EXPECT_EQ(posted->status, 200);
        EXPECT_EQ(dropped->header("Connection"), "close");

        EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
        for (std::jthread& client : clients) {
            client.request_stop();
            client.join();
        }
        // Nothing is taken once the program is gone; the clients have ended by themselves.
        EXPECT_FALSE(try_round_trip(*port, http_request("GET", "/favicon.ico")));

        const std::string output = program.output();
        EXPECT_NE(output.find("Goodbye: " + way.name), std::string::npos) << output;
        EXPECT_EQ(output.find("were cut"), std::string::npos) << output;
        EXPECT_EQ(stored_rows(program).size(), rows_before + 1 + answered_posts.load());
        EXPECT_EQ(integrity_of(settings_db_file(program)), "ok");
        const std::string content = read_file(folder / "target.txt");
        EXPECT_TRUE(answered_texts.contains(content))
            << "not one whole text: " << content.size() << " bytes";
        std::printf("%s: %d posts and %zu drops answered on the way\n", way.name.c_str(),
                    answered_posts.load(), answered_texts.size() - 1);
    }
}

}  // namespace
}  // namespace oxu::test
