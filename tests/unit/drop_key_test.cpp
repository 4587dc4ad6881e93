// The drop key: only a query whose `key` item is the key drops text, and the key never shows in
// what the program logs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/log_capture.h"
#include "web/guards/drop_key.h"

namespace oxu::web {
namespace {

constexpr std::string_view kKey = "s3cret-Key_1.~";

// The refusal of a drop with `query` holds `refusal_holds` and never the key; nothing: allowed.
void expect_refusal(std::optional<std::string_view> query, QuerySplit split,
                    std::optional<std::string_view> refusal_holds) {
    RequestView request;
    request.method = "GET";
    request.path = "/yo";
    request.query = query;
    const std::optional<std::string> refused = drop_key_refusal(request, kKey, split);
    ASSERT_EQ(refused.has_value(), refusal_holds.has_value()) << refused.value_or("");
    if (refused) {
        EXPECT_NE(refused->find(*refusal_holds), std::string::npos) << *refused;
        EXPECT_EQ(refused->find("s3cret"), std::string::npos) << *refused;
        EXPECT_EQ(refused->find("S3CRET"), std::string::npos) << *refused;
    }
}

TEST(DropKey, OnlyTheRawKeyInTheLastKeyItemLetsADropThrough) {
    struct Case {
        std::optional<std::string_view> query;
        std::optional<std::string_view> refusal_holds;  // nothing: allowed
    };
    const Case cases[] = {
        {"name=x&key=s3cret-Key_1.~", std::nullopt},
        {"key=s3cret-Key_1.~&name=x", std::nullopt},
        {"key=wrong&name=x&key=s3cret-Key_1.~", std::nullopt},  // the last one counts, as for name
        {"key=s3cret-Key_1.~&key=wrong&name=x", "its `key` is not the drop key"},
        {"name=x", "it has no `key`"},
        {std::nullopt, "it has no `key`"},
        {"", "it has no `key`"},
        {"name=x&key=", "is not the drop key"},
        {"name=x&key", "is not the drop key"},
        {"name=x&key=s3cret-Key_1.", "is not the drop key"},     // a prefix
        {"name=x&key=s3cret-Key_1.~~", "is not the drop key"},   // longer
        {"name=x&key=S3CRET-KEY_1.~", "is not the drop key"},    // letter case counts
        {"name=x&key=s3cret%2DKey_1.~", "is not the drop key"},  // raw, not decoded
        {"name=x&Key=s3cret-Key_1.~", "it has no `key`"},
        {"name=x&KEY=s3cret-Key_1.~", "it has no `key`"},
    };
    for (const QuerySplit split : {QuerySplit::first_equals, QuerySplit::stop_at_second_equals}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.query.value_or("(no query)")));
            expect_refusal(c.query, split, c.refusal_holds);
        }
    }
}

// A text that holds "=" before the key: the key is found as browsers split the query, and in
// raw mode the splitting stops there, as it does for `name`.
TEST(DropKey, ATextWithEqualsBeforeTheKeyHidesItOnlyInRawMode) {
    for (const std::string_view query :
         {"name=a=b&key=s3cret-Key_1.~", "name=E%3Dmc2=x&key=s3cret-Key_1.~"}) {
        SCOPED_TRACE(query);
        expect_refusal(query, QuerySplit::first_equals, std::nullopt);
        expect_refusal(query, QuerySplit::stop_at_second_equals, "it has no `key`");
    }
}

TEST(DropKey, WithoutAKeyEveryDropGoesThrough) {
    RequestView request;
    request.method = "GET";
    request.path = "/yo";
    request.query = "name=x&key=anything";
    EXPECT_EQ(drop_key_refusal(request, "", QuerySplit::first_equals), std::nullopt);
    request.query = std::nullopt;
    EXPECT_EQ(drop_key_refusal(request, "", QuerySplit::first_equals), std::nullopt);
}

TEST(DropKey, TheRefusalNamesTheClientNotTheKey) {
    const std::string peer = "10.231.0.2";
    RequestView request;
    request.method = "GET";
    request.path = "/yo";
    request.query = "name=x&key=guess";
    request.peer = peer;
    test::LogCapture logged;
    const std::optional<Failure> failure =
        drop_key_guard(std::string(kKey), QuerySplit::first_equals)(request, logged.log);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 403u);
    EXPECT_EQ(logged.text,
              "Warning: Text drop from 10.231.0.2 refused: its `key` is not the drop key "
              "(`drop_key`).\n");
}

TEST(DropKey, SecretsCompareByEveryByte) {
    struct Case {
        std::string_view given;
        std::string_view secret;
        bool same;
    };
    const Case cases[] = {
        {"abc", "abc", true},  {"", "", true},       {"abd", "abc", false},
        {"bbc", "abc", false}, {"ab", "abc", false}, {"abcd", "abc", false},
        {"", "abc", false},    {"abc", "", false},   {std::string_view("a\0c", 3), "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " / " + std::string(c.secret));
        EXPECT_EQ(same_secret(c.given, c.secret), c.same);
    }
}

}  // namespace
}  // namespace oxu::web
