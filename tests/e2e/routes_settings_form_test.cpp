// POST / against the running program: what is stored, with which address, and what is refused.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {
namespace {

// Posts forms over HTTP and then reads the settings database directly, so a test sees both the
// answer and what was really stored. The usual path is to count the rows, send the request, check
// the status, then compare the new count and the newest row. Counting first matters because
// accepted posts add rows to the history, so no test may assume it starts empty.
class SettingsFormRoute : public RoutesTest {};

// Builds the exact text expected in the settings column, so spacing matters too: `a\b` gives
// `{"location":"a\\b"}`. Only backslashes and quotes are escaped, so the input must hold no
// control characters.
std::string json_of(std::string_view location) {
    std::string json = "{\"location\":\"";
    for (char c : location) {
        if (c == '\\' || c == '"')
            json += '\\';
        json += c;
    }
    return json + "\"}";
}

TEST_F(SettingsFormRoute, StoresTheDecodedLocationWithTheClientAddress) {
    const std::size_t before = stored_rows(program()).size();
    const auto response = post_form(port(), "location=C%3A%5Cdrop%5Cout.txt");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(response->body.find("<span>Settings: C:\\drop\\out.txt</span>"), std::string::npos);
    EXPECT_NE(response->body.find("value=\"C:\\drop\\out.txt\">"), std::string::npos);

    const std::vector<StoredRow> rows = stored_rows(program());
    // Must stop the test on a mismatch, since `back()` on an empty vector is undefined.
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back().ip, "127.0.0.1");
    EXPECT_EQ(rows.back().settings, json_of("C:\\drop\\out.txt"));
}

TEST_F(SettingsFormRoute, AcceptedAndRefusedForms) {
    struct Case {
        std::string body;
        int status;
        // An empty string still expects a row, unlike nullopt: `location=` stores an empty
        // location.
        std::optional<std::string> stored;  // the location of the new row, if one is added
    };
    // A repeated field takes its last value, empty pairs are skipped, and `%26` is decoded after
    // the split at `&`, so it stays in the value. `other=1&x=a=b` has a wrong field and no
    // location, yet gets 400 rather than 422: a malformed string is refused before the fields are
    // judged.
    const Case cases[] = {
        {"location=", 200, ""},
        {"location=first&location=second", 200, "second"},
        {"&&location=amp%26ersand&&", 200, "amp&ersand"},
        {"_method=post&location=via+post", 200, "via post"},
        {"location=ab&_method=put", 200, "ab"},  // beyond the first 14 bytes: skipped
        {"_method=put&location=x", 404, std::nullopt},
        {"location=a=b", 400, std::nullopt},
        {"other=1&x=a=b", 400, std::nullopt},
        {"location=x&other=1", 422, std::nullopt},
        {"", 422, std::nullopt},
        {"Location=x", 422, std::nullopt},
        {"location=%FF", 422, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Counted anew for each case, because the accepted ones before it added rows.
        const std::size_t before = stored_rows(program()).size();
        const auto response = post_form(port(), c.body);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.status);
        const std::vector<StoredRow> rows = stored_rows(program());
        if (c.stored) {
            ASSERT_EQ(rows.size(), before + 1);
            EXPECT_EQ(rows.back().settings, json_of(*c.stored));
        } else {
            EXPECT_EQ(rows.size(), before);
        }
    }
    // Finds a matching line anywhere in the output, so this shows the message was printed at least
    // once, not once per refused case.
    EXPECT_NE(logged_line(program(), "The request's form string was malformed."), "");
    EXPECT_NE(logged_line(program(), "The incoming form failed to parse."), "");
}

TEST_F(SettingsFormRoute, OtherMediaTypesAreNotForms) {
    const std::size_t before = stored_rows(program()).size();
    for (const char* headers : {"", "Content-Type: application/json\r\n"}) {
        // Bypasses `post_form`, which would add the form media type itself.
        const auto response = round_trip(port(), http_request("POST", "/", headers, "location=x"));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 404);
    }
    EXPECT_EQ(stored_rows(program()).size(), before);
}

// The program listens on loopback only here, so the peer is always a loopback address and the
// header is honoured; that a remote peer's header is ignored is covered by the unit tests. The
// header names the client that changes the settings, so another computer's address is refused
// unless `settings_from` lists it (safety_settings_from_test.cpp).
TEST_F(SettingsFormRoute, RealIpHeaderFromALoopbackProxy) {
    struct Case {
        std::string header;
        std::optional<std::string> ip;  // nothing: refused, nothing stored
    };
    // The long spelling of `::1` is stored in its short form. A header that is no address falls
    // back to the peer's own, while a valid address of another computer is refused with 403.
    const Case cases[] = {
        {"X-Real-IP: ::1\r\n", "::1"},
        {"X-Real-IP: 0:0:0:0:0:0:0:1\r\n", "::1"},
        {"X-Real-IP: bogus\r\n", "127.0.0.1"},
        {"X-Real-IP: 192.0.2.7\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::size_t before = stored_rows(program()).size();
        const auto response = post_form(port(), "location=proxied", c.header);
        ASSERT_TRUE(response.has_value());
        if (!c.ip) {
            EXPECT_EQ(response->status, 403);
            EXPECT_EQ(stored_rows(program()).size(), before);
            continue;
        }
        // Without a new row, `back()` would show an earlier case's address, so a failed post ends
        // the test here.
        ASSERT_EQ(response->status, 200);
        EXPECT_EQ(stored_rows(program()).back().ip, *c.ip);
    }
    EXPECT_NE(logged_line(program(), "'X-Real-IP' header is malformed: bogus"), "");
}

TEST_F(SettingsFormRoute, ABodyOverTheFormLimitIsRefusedAndStoresNoRow) {
    const std::size_t before = stored_rows(program()).size();
    // The body is 40009 bytes: 9 for `location=` and 40000 for the value.
    const auto response = post_form(port(), "location=" + std::string(40000, 'a'));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 413);
    EXPECT_EQ(stored_rows(program()).size(), before);
}

TEST_F(SettingsFormRoute, FiftyConcurrentPostsStoreFiftyRows) {
    const std::size_t before = stored_rows(program()).size();
    constexpr int kPosts = 50;
    // Sized before the threads start and not resized after, so each thread writes its own element
    // without a lock.
    std::vector<int> statuses(kPosts, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kPosts; ++i) {
        // `i` is copied because the loop changes it while threads run; the rest is captured by
        // reference and outlives the joins.
        clients.emplace_back([&, i] {
            const auto response = post_form(port(), "location=concurrent-" + std::to_string(i));
            statuses[static_cast<std::size_t>(i)] = response ? response->status : -1;
        });
    }
    // The statuses may be read only after every thread is joined.
    for (std::thread& client : clients)
        client.join();
    for (int status : statuses)
        EXPECT_EQ(status, 200);

    const std::vector<StoredRow> rows = stored_rows(program());
    ASSERT_EQ(rows.size(), before + kPosts);
    // Posts may be stored in any order, so sets are compared. With exactly 50 new rows and 50
    // distinct texts, equal sets mean none was lost, doubled or mixed up.
    std::set<std::string> stored;
    for (std::size_t i = before; i < rows.size(); ++i)
        stored.insert(rows[i].settings);
    std::set<std::string> posted;
    for (int i = 0; i < kPosts; ++i)
        posted.insert(json_of("concurrent-" + std::to_string(i)));
    EXPECT_EQ(stored, posted);
}

TEST_F(SettingsFormRoute, EachPostAnswersWithItsOwnLocation) {
    // Two different locations in turn, so a page still showing the first one fails on the second
    // pass.
    for (const char* location : {"first-post", "second-post"}) {
        const auto response = set_location(port(), location);
        ASSERT_TRUE(response.has_value());
        EXPECT_NE(response->body.find("value=\"" + std::string(location) + "\">"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace oxu::test
