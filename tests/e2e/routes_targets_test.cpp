// Drops to named targets against the running program: which file a drop with and without `to`
// writes, what an unknown target gets, and texts that clear themselves.
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {
namespace {

using namespace std::chrono_literals;

class TargetDropRoute : public RoutesTest {
  protected:
    // Stores a row of the targets table as another copy of the program would, and waits until
    // this copy's drops see it (`known`) or no longer see it.
    static void store_target_row(std::string_view sql_values, std::string_view name, bool known) {
        sqlite3* db = nullptr;
        const std::string path = utf8_of(settings_db_file(program()));
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const std::string sql =
            "INSERT INTO targets (ip, name, location, clear_after, obs_input, removed) values (" +
            std::string(sql_values) + ")";
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        const std::string probe = "/yo?name=x&to=" + std::string(name);
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        for (;;) {
            const auto response = round_trip(port(), http_request("HEAD", probe));
            ASSERT_TRUE(response.has_value());
            if ((response->status == 200) == known)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the row was never seen";
            std::this_thread::sleep_for(50ms);
        }
    }

    // The file's content once it is `expected`, or what it held when the hang guard ran out.
    static std::string content_once(const std::filesystem::path& file, std::string_view expected) {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        std::string content = read_file(file);
        while (content != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            content = read_file(file);
        }
        return content;
    }
};

TEST_F(TargetDropRoute, ADropGoesToTheTargetItNamesAndAnUnknownOneWritesNothing) {
    TempFolder folder;
    const auto main_file = folder / "main.txt";
    const auto score_file = folder / "score.txt";
    use_location(utf8_of(main_file));
    store_target_row("'127.0.0.1', 'score', '" + utf8_of(score_file) + "', NULL, NULL, 0", "score",
                     true);
    struct Case {
        std::string target;
        int status;
        std::string main_after;
        std::string score_after;
    };
    const Case cases[] = {
        {"/yo?name=a", 200, "a\n", "previous\n"},
        {"/yo?name=b&to=main", 200, "b\n", "previous\n"},
        {"/yo?name=c&to=MAIN", 200, "c\n", "previous\n"},
        {"/yo?to=score&name=d", 200, "previous\n", "d\n"},
        {"/yo?name=e&to=Score", 200, "previous\n", "e\n"},
        {"/yo?name=f&to=nobody", 404, "previous\n", "previous\n"},
        {"/yo?name=g&to=now%20playing", 404, "previous\n", "previous\n"},
        {"/yo?name=h&to=", 404, "previous\n", "previous\n"},
        {"/yo?name=i&to=score&clear=0", 400, "previous\n", "previous\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        write_file(main_file, "previous\n");
        write_file(score_file, "previous\n");
        const auto response = get(port(), c.target);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.status) << response->body;
        EXPECT_EQ(read_file(main_file), c.main_after);
        EXPECT_EQ(read_file(score_file), c.score_after);
    }

    // The page of an unknown target names it and says where targets are added; HEAD alike.
    const auto unknown = get(port(), "/yo?name=x&to=%3Cb%3E");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(unknown->body.find("No target is called <code>&lt;b&gt;</code>."), std::string::npos)
        << unknown->body;
    EXPECT_NE(unknown->body.find("/targets"), std::string::npos);
    EXPECT_NE(logged_line(program(), "Text drop refused: no target is called \"nobody\"."), "");
    const auto head = round_trip(port(), http_request("HEAD", "/yo?name=x&to=nobody"));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 404);
    EXPECT_EQ(read_file(score_file), "previous\n") << "HEAD writes nothing";

    // A removed target is unknown again.
    store_target_row("'127.0.0.1', 'score', NULL, NULL, NULL, 1", "score", false);
    const auto removed = get(port(), "/yo?name=j&to=score");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->status, 404);
    EXPECT_EQ(read_file(score_file), "previous\n");
}

TEST_F(TargetDropRoute, ATextClearsItselfUnlessANewerDropCameFirst) {
    TempFolder folder;
    const auto main_file = folder / "main.txt";
    const auto caption_file = folder / "caption.txt";
    use_location(utf8_of(main_file));
    // The target's own clearing time, and the drop's, which goes before it.
    store_target_row("'127.0.0.1', 'caption', '" + utf8_of(caption_file) + "', 1, NULL, 0",
                     "caption", true);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(get(port(), "/yo?name=hello&to=caption")->status, 200);
    ASSERT_EQ(get(port(), "/yo?name=one&clear=1")->status, 200);
    ASSERT_EQ(get(port(), "/yo?name=two")->status, 200);
    EXPECT_EQ(content_once(caption_file, "\n"), "\n");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);

    ASSERT_EQ(get(port(), "/yo?name=later&to=caption&clear=3")->status, 200);
    // Past the target's own second, and the main target's clear, had "two" not come after it.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(read_file(caption_file), "later\n");
    EXPECT_EQ(read_file(main_file), "two\n");
    EXPECT_EQ(content_once(caption_file, "\n"), "\n");
}

}  // namespace
}  // namespace oxu::test
