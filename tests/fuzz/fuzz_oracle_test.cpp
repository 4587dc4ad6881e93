// The fuzz targets' checks must catch the faults they are there for: a check that passes
// everything would let the fuzzer run green over a broken server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/drop_check.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/item_model.h"
#include "tests/fuzz/response_check.h"

namespace {

using oxu::fuzz::response_fault;

// Holds the one Date and one Server header that response_fault demands, and ends in a line end, so
// a test can append further header lines or go straight to the blank line. A row that needs a
// wrong count leaves this out or adds a second Server after it.
const std::string kHead = "Server: s\r\nDate: Mon, 01 Jan 2024 00:00:00 GMT\r\n";

// Guards against false alarms: a check that rejects a proper answer would stop the fuzzer on a
// healthy server.
TEST(FuzzResponseCheck, AcceptsWellFormedResponses) {
    // One answer for each way a body may end: a length, a length of zero, chunks, the close of an
    // HTTP/1.0 connection, and a status that has no body at all. The HTTP/1.0 row needs no
    // Connection header because that version closes by default.
    const std::vector<std::string> good = {
        "HTTP/1.1 200 OK\r\n" + kHead + "Content-Length: 3\r\n\r\nabc",
        "HTTP/1.1 500 Internal Server Error\r\n" + kHead + "Content-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\n" + kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "HTTP/1.0 200 OK\r\n" + kHead + "\r\nto the end",
        "HTTP/1.1 204 No Content\r\n" + kHead + "\r\n",
    };
    for (const std::string& response : good)
        EXPECT_EQ(response_fault(response, false), "") << response;
    // With may_be_head true an empty body passes although the header announces 9 bytes, since an
    // answer to HEAD carries the length without the content.
    EXPECT_EQ(response_fault("HTTP/1.1 200 OK\r\n" + kHead + "Content-Length: 9\r\n\r\n", true),
              "");
}

// Compares the exact message, not just that there is one, so a row cannot pass because some other
// rule happened to reject the response.
TEST(FuzzResponseCheck, FindsEachFault) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // response_fault returns the first fault it meets, so each response must be right in
    // everything checked before the rule its row aims at. The 099 row, for instance, has no
    // Content-Length, but the range check returns before the body is looked at.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {ok + kHead + "Content-Length: 3\r\n", "no blank line after the head"},
        {"HTTP/1.1 20 OK\r\n" + kHead + "\r\n", "malformed status line"},
        {"HTTP/2 200 OK\r\n" + kHead + "\r\n", "malformed status line"},
        {"HTTP/1.1 099 Low\r\n" + kHead + "\r\n", "status code out of range"},
        {ok + kHead + "Bad Name: x\r\nContent-Length: 0\r\n\r\n",
         "header name with a character outside the token set"},
        {ok + kHead + "X: a\x01z\r\nContent-Length: 0\r\n\r\n",
         "header value with a control character"},
        {ok + "Server: s\r\nContent-Length: 0\r\n\r\n",
         "not exactly one Date and one Server header"},
        {ok + kHead + "Server: t\r\nContent-Length: 0\r\n\r\n",
         "not exactly one Date and one Server header"},
        {ok + kHead + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nx",
         "more than one Content-Length"},
        {ok + kHead + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\nx",
         "both Content-Length and Transfer-Encoding"},
        {ok + kHead + "Content-Length: 4\r\n\r\nabc", "Content-Length 4 but a body of 3 bytes"},
        {ok + kHead + "Content-Length: 2\r\n\r\nabc", "Content-Length 2 but a body of 3 bytes"},
        {ok + kHead + "Content-Length: -3\r\n\r\nabc", "Content-Length that is not a number"},
        {ok + kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         "chunk size line without its line end"},
        {ok + kHead + "Transfer-Encoding: chunked\r\n\r\n4\r\nabc\r\n0\r\n\r\n",
         "chunk shorter than its size, or without its line end"},
        {ok + kHead + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nextra",
         "bytes after the last chunk"},
        {ok + kHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         "chunk size that is not hexadecimal"},
        {ok + kHead + "\r\nbody", "neither Content-Length nor chunks on a kept connection"},
        {"HTTP/1.1 304 Not Modified\r\n" + kHead + "\r\nx", "body on a status that has none"},
    };
    // Passing false for may_be_head keeps the allowance for an empty body out of these rows.
    for (const auto& [response, fault] : bad)
        EXPECT_EQ(response_fault(response, false), fault) << response;
    // A HEAD answer is missing its whole body, never a part of it.
    EXPECT_EQ(response_fault(ok + kHead + "Content-Length: 4\r\n\r\nabc", true),
              "Content-Length 4 but a body of 3 bytes");
}

// Pairs a request with an answer, since whether a status is allowed here depends on the request's
// version and Transfer-Encoding, and whether the connection closes depends on the answer's version
// and Connection header.
TEST(FuzzHeadRules, RefusedCodingsAndHeadsMustEndTheConnection) {
    const std::string page = "Content-Length: 0\r\n\r\n";
    const std::string close = "Connection: close\r\n";
    // Builds an answer that says nothing about the connection unless `extra` does, so the version
    // alone decides: HTTP/1.1 then counts as staying open and HTTP/1.0 as closing.
    const auto answer = [&](std::string status, std::string version = "HTTP/1.1",
                            std::string extra = "") {
        return version + " " + status + " X\r\n" + kHead + extra + page;
    };
    // A coding other than chunked, so 400, 431 and 501 are the statuses accepted.
    const std::string gzip = "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n";
    // The second line begins with a space and so continues the header above it. The value read is
    // "chunked gzip", which is not exactly chunked; a reader that ignored the continuation would
    // take the request for a plain chunked one.
    const std::string folded = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n gzip\r\n\r\n";
    // Odd case and extra blanks on purpose: names and codings compare without regard to case and
    // blanks are trimmed, so this still counts as exactly chunked and a 501 for it is a fault.
    const std::string chunked = "POST / HTTP/1.1\r\ntransfer-encoding:  CHUNKED \r\n\r\n";
    // On HTTP/1.0 even chunked must be refused, and 501 is not among the statuses accepted for it.
    const std::string old = "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Without a Transfer-Encoding the request asks for no refusal, so just the rule that 431 and
    // 501 close the connection is left; a 400 may keep it open.
    const std::string plain = "GET / HTTP/1.1\r\n\r\n";
    // An empty `fault` means the pair must pass. The request that stops inside its X header has no
    // blank line, so its head is not examined and the answer is judged on its own status.
    const struct {
        std::string request;
        std::string response;
        std::string fault;
    } cases[] = {
        {gzip, answer("501", "HTTP/1.1", close), ""},
        {gzip, answer("400", "HTTP/1.1", close), ""},
        {gzip, answer("501"), "status 501 on a connection that stays open"},
        {gzip, answer("200", "HTTP/1.1", close),
         "status 200 for a Transfer-Encoding that must get one of 400 431 501"},
        {folded, answer("200", "HTTP/1.1", close),
         "status 200 for a Transfer-Encoding that must get one of 400 431 501"},
        {chunked, answer("200"), ""},
        {chunked, answer("501", "HTTP/1.1", close),
         "501 for a request whose only coding is chunked"},
        {old, answer("400", "HTTP/1.0"), ""},
        {old, answer("400", "HTTP/1.0", "Connection: keep-alive\r\n"),
         "status 400 on a connection that stays open"},
        {old, answer("501", "HTTP/1.0"),
         "status 501 for a Transfer-Encoding that must get one of 400 431"},
        {plain, answer("431"), "status 431 on a connection that stays open"},
        {"GET / HTTP/1.1\r\nX: " + std::string(50, 'x'), answer("431", "HTTP/1.1", close), ""},
        {plain, answer("400"), ""},  // a target that is not a path: the connection may stay
    };
    for (const auto& c : cases) {
        // Rows share one expectation line, so the trace is what tells which request and answer
        // failed.
        SCOPED_TRACE(c.request + " -> " + c.response);
        EXPECT_EQ(oxu::fuzz::head_rule_fault(c.request, c.response), c.fault);
    }
}

// The rows fix which requests count as a drop: a GET whose path is exactly /yo. The last name item
// wins, and its value starts after the first "=", so "name=E=mc2" gives "E=mc2".
TEST(FuzzDropRule, FindsTheDropsValueAsTheServerReadsIt) {
    // The optional keeps two results apart: "/yo?name" has a name item with an empty value, while
    // nullopt means that the request drops nothing.
    const struct {
        std::string request;
        std::optional<std::string_view> value;
    } cases[] = {
        {"GET /yo?name=a+b HTTP/1.1\r\nHost: x\r\n\r\n", "a+b"},
        {"GET /yo?name=1&name=%FF HTTP/1.1\r\n\r\n", "%FF"},
        {"HEAD /yo?name=a+b HTTP/1.1\r\n\r\n", std::nullopt},  // answers, writes nothing
        {"GET /yo?name=x&y=1=2 HTTP/1.1\r\n\r\n", "x"},
        {"GET /yo?name=E=mc2 HTTP/1.1\r\n\r\n", "E=mc2"},
        {"GET /yo?name=x&name=a=b HTTP/1.1\r\n\r\n", "a=b"},
        {"GET /yo?name HTTP/1.1\r\n\r\n", ""},
        {"GET /yo?x=1 HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /yo HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /yo/?name=a HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET http://x/yo?name=a HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nX: /yo?name=a\r\n\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oxu::fuzz::dropped_value(c.request), c.value) << c.request;
}

// Judges a drop by the answer together with the file's content before and after it: a 200 must
// leave the decoded value and a line feed, and a refusal must leave the old content.
TEST(FuzzDropRule, CatchesUndecodedTextsAndWritesOfTextThatIsNotUtf8) {
    const std::string ok = "HTTP/1.1 200 OK\r\n" + kHead + "Content-Length: 0\r\n\r\n";
    const std::string refused =
        "HTTP/1.1 400 Bad Request\r\n" + kHead + "Content-Length: 0\r\n\r\n";
    // The content before the drop in every row; a refused drop passes when `after` still equals
    // it.
    const std::optional<std::string> old = "old\n";
    // Stands for no file afterwards. As there was one before, its disappearance counts as a
    // change.
    const std::optional<std::string> none;
    // The values are still percent-encoded, as they stand in the request, and `after` is the
    // file's real bytes. "Gr%C3%BCn" must become the two bytes C3 BC between "Gr" and "n", while
    // "100%" stays as it is because no hex digits follow the sign.
    const struct {
        std::string_view value;
        std::string response;
        std::optional<std::string> after;
        std::string fault;
    } cases[] = {
        {"Blue%20in+Green", ok, "Blue in Green\n", ""},
        {"Gr%C3%BCn", ok, "Gr\xC3\xBCn\n", ""},
        {"100%", ok, "100%\n", ""},
        {"", ok, "\n", ""},
        {"x", refused, old, ""},  // a drop that failed, for whatever reason, changes nothing
        {"%FF", refused, old, ""},
        {"Blue%20in+Green", ok, "Blue%20in+Green\n",
         "200, but the file does not hold the decoded name value and a line feed"},
        {"a+b", ok, "a b",
         "200, but the file does not hold the decoded name value and a line feed"},
        {"%FF", ok, "\xFF\n", "200 for a name value that is not UTF-8 once decoded"},
        {"%FF", refused, "\xFF\n",
         "the file changed for a name value that is not UTF-8 once decoded"},
        {"%FF", refused, none, "the file changed for a name value that is not UTF-8 once decoded"},
    };
    for (const auto& c : cases) {
        // The first 12 characters are the version and the status code, as in "HTTP/1.1 200",
        // enough to tell the rows apart.
        SCOPED_TRACE(std::string(c.value) + " -> " + c.response.substr(0, 12));
        EXPECT_EQ(oxu::fuzz::drop_rule_fault(c.value, c.response, old, c.after), c.fault);
    }
}

TEST(FuzzItemModel, ComparisonCatchesWrongSplits) {
    // The same item stands at both ends, at offsets 0 and 11, so a wrong view can have the right
    // text.
    const std::string_view text = "a=1&name=x&a=1";
    const oxu::fuzz::ModelItems model = oxu::fuzz::model_split(text);
    // An assertion that ends the test, since the code below indexes the third item.
    ASSERT_EQ(model.items.size(), 3u);
    EXPECT_EQ(oxu::fuzz::compare_split(text, model.items, false), "");

    auto dropped = model.items;
    dropped.pop_back();
    EXPECT_EQ(oxu::fuzz::compare_split(text, dropped, false), "2 items, expected 3");
    EXPECT_EQ(oxu::fuzz::compare_split(text, model.items, true),
              "malformed, but no piece holds two \"=\"");
    // Equal text, but a view of the first "a=1" standing for the last.
    auto elsewhere = model.items;
    // Key and value still read "a" and "1", so the text comparison passes and the offsets, 0
    // against 11, must give the mistake away.
    elsewhere[2] = model.items[0];
    EXPECT_EQ(oxu::fuzz::compare_split(text, elsewhere, false),
              "item 2 is not a view of its place in the text");
}

TEST(FuzzItemModel, AQuerySplitsAtTheFirstEqualsOfEachPiece) {
    // Five pieces, three items: the empty piece and the bare "=" give none, and "b=2=3" is kept
    // whole with "2=3" as its value.
    const std::string_view text = "a=1&&=&b=2=3&c=4";
    const oxu::fuzz::ModelItems model =
        oxu::fuzz::model_split(text, oxu::web::QuerySplit::first_equals);
    EXPECT_FALSE(model.malformed);
    ASSERT_EQ(model.items.size(), 3u);
    EXPECT_EQ(model.items[1].key, "b");
    EXPECT_EQ(model.items[1].value, "2=3");
    // The same items are wrong under the other split, where "b=2=3" makes the text malformed. The
    // flag is compared before the items, so that is the difference reported.
    EXPECT_EQ(oxu::fuzz::compare_split(text, model.items, false,
                                       oxu::web::QuerySplit::stop_at_second_equals),
              "malformed not seen");
}

TEST(FuzzItemModel, MalformedEndsTheListAndDecodingIsTwoPasses) {
    // The default split stops at "b=2=3", so "c=4" behind it is lost too and just the first item
    // is left.
    const oxu::fuzz::ModelItems model = oxu::fuzz::model_split("a=1&&=&b=2=3&c=4");
    EXPECT_TRUE(model.malformed);
    ASSERT_EQ(model.items.size(), 1u);
    EXPECT_EQ(model.items[0].key, "a");

    // The plus signs made from %2B and %2b must survive, which holds because "+" turns to space
    // before any escape is decoded. "%zz" and the cut-off "%4" stay as they are.
    EXPECT_EQ(oxu::fuzz::model_decode("a+b%2B%2b%zz%4"), "a b++%zz%4");
    EXPECT_TRUE(oxu::fuzz::model_is_utf8("d:\\t\xc3\xa9st"));
    // In order: a byte that cannot lead, a lead without its continuation, an overlong "/", the
    // surrogate U+D800, and 0x110000, one above the highest code point.
    for (const std::string_view bad :
         {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(oxu::fuzz::model_is_utf8(bad)) << oxu::fuzz::escaped(bad);
}

}  // namespace
