// What a browser's loads can do to the text drop: a prefetch, a prerender or an image load
// writes nothing; a navigation gets a page that asks before writing, and only its button's
// one-time token writes; HEAD writes nothing. Plus the answers that go with them: a refused
// settings change is answered before its body comes, and HTML answers may not be framed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/safety_support.h"
#include "web/http/error_page.h"

namespace oxu::test {
namespace {

constexpr std::string_view kPageAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";

class DropKinds : public SafetyTest {
  protected:
    void SetUp() override {
        write_file(target_, "before\n");
        ASSERT_EQ(set_location(port(), utf8_of(target_))->status, 200);
    }

    static std::optional<HttpResponse> drop(std::string_view text, std::string_view headers,
                                            std::string_view method = "GET") {
        return round_trip(port(), http_request(method, "/yo?name=" + std::string(text), headers));
    }

    // The token of a confirm page's button.
    static std::string token_of(const std::string& page) {
        const std::string marker = "name=\"token\" value=\"";
        const std::size_t at = page.find(marker);
        if (at == std::string::npos)
            return {};
        return page.substr(at + marker.size(),
                           page.find('"', at + marker.size()) - at - marker.size());
    }

    static std::optional<HttpResponse> press_write(std::string_view token) {
        return round_trip(port(), http_request("POST", "/yo",
                                               "Origin: http://127.0.0.1\r\n"
                                               "Sec-Fetch-Site: same-origin\r\n"
                                               "Sec-Fetch-Mode: navigate\r\n"
                                               "Sec-Fetch-Dest: document\r\n" +
                                                   kFormType,
                                               "token=" + std::string(token)));
    }

    TempFolder folder_;
    std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(DropKinds, LoadsThatNobodyAskedForWriteNothing) {
    struct Case {
        std::string name;
        std::string headers;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"speculation rules prefetch",
         "Sec-Purpose: prefetch\r\nSec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
         "Sec-Fetch-Dest: document\r\nUpgrade-Insecure-Requests: 1\r\n",
         "Warning: Text drop refused: a browser's prefetch, prerender or preview (Sec-Purpose "
         "'prefetch') "
         "changes nothing."},
        {"prerender", "Sec-Purpose: prefetch;prerender\r\n", "(Sec-Purpose 'prefetch;prerender')"},
        {"Purpose", "Purpose: prefetch\r\n", "(Purpose 'prefetch')"},
        {"image without fetch headers",
         "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n",
         "Warning: Text drop refused: a browser's image load (Accept 'image/avif') changes "
         "nothing."},
        {"Firefox's link prefetch", "X-Moz: prefetch\r\n", "(X-Moz 'prefetch')"},
        {"Safari's link preview", "X-Purpose: preview\r\n", "(X-Purpose 'preview')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = drop("unasked", c.headers);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 403);
        EXPECT_EQ(response->body, web::error_page_body(403));
        EXPECT_EQ(read_file(target_), "before\n");
        EXPECT_NE(output_so_far().find(c.logged), std::string::npos) << c.logged;
    }
}

TEST_F(DropKinds, ANavigationAsksAndOnlyTheButtonsTokenWritesOnce) {
    const std::string typed = std::string(kPageAccept) +
                              "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                              "Sec-Fetch-Dest: document\r\nUpgrade-Insecure-Requests: 1\r\n";
    const std::string no_fetch_headers =
        std::string(kPageAccept) + "Upgrade-Insecure-Requests: 1\r\n";
    std::string token;
    for (const std::string& headers : {typed, no_fetch_headers}) {
        const auto page = drop("a%3Cb%3E", headers);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find("<h1>Write this text?</h1>"), std::string::npos) << page->body;
        EXPECT_NE(page->body.find(utf8_of(target_)), std::string::npos) << page->body;
        // The text as the drop would write it, decoded, and shown as text.
        EXPECT_NE(page->body.find("a&lt;b&gt;"), std::string::npos) << page->body;
        EXPECT_EQ(read_file(target_), "before\n");
        token = token_of(page->body);
        EXPECT_EQ(token.size(), 32u) << page->body;

        const auto head = drop("a%3Cb%3E", headers, "HEAD");
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->header("Content-Length"), std::to_string(page->body.size()));
    }
    const auto forged = press_write(std::string(32, '0'));
    ASSERT_TRUE(forged.has_value());
    EXPECT_EQ(forged->status, 403);
    EXPECT_EQ(read_file(target_), "before\n");

    const auto written = press_write(token);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, 200);
    EXPECT_TRUE(written->body.starts_with("<span>")) << written->body;
    EXPECT_EQ(read_file(target_), "a<b>\n");

    write_file(target_, "before\n");
    const auto again = press_write(token);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, 403);
    EXPECT_EQ(read_file(target_), "before\n");
    EXPECT_NE(output_so_far().find("Warning: Text drop refused: the Write button's token is "
                                   "unknown, used or expired."),
              std::string::npos);
}

// A browser sends no fetch metadata to an address it does not trust (the network address, the
// computer's own name): a page's fetch, <script>, stylesheet or media there carries only the
// browser's agent and languages, and writes nothing; devices and scripts write as before.
TEST_F(DropKinds, ABrowsersLoadWithoutFetchMetadataWritesNothingAndSaysWhatDoes) {
    const std::string agent =
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/156.0.0.0 Safari/537.36\r\n";
    struct Case {
        std::string name;
        std::string headers;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"a page's script or fetch", agent + "Accept: */*\r\nAccept-Language: en-US\r\n", false},
        {"a page's stylesheet",
         agent + "Accept: text/css,*/*;q=0.1\r\nAccept-Language: en-US,en;q=0.9\r\n", false},
        {"a page's video",
         agent + "Accept-Encoding: identity;q=1, *;q=0\r\nRange: bytes=0-\r\n"
                 "Accept-Language: en-US\r\n",
         false},
        {"PowerShell",
         "User-Agent: Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.19045; en-US) "
         "PowerShell/7.4.1\r\n",
         true},
        {"curl", "User-Agent: curl/7.88.1\r\nAccept: */*\r\n", true},
        {"Node's fetch",
         "accept: */*\r\naccept-language: *\r\nsec-fetch-mode: cors\r\nuser-agent: node\r\n", true},
        {"Python", "User-Agent: python-requests/2.31.0\r\nAccept: */*\r\n", true},
    };
    int drops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(target_, "before\n");
        const std::string text = "load" + std::to_string(drops++);
        const auto response = drop(text, c.headers);
        ASSERT_TRUE(response.has_value());
        if (c.writes) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(read_file(target_), text + "\n");
            continue;
        }
        EXPECT_EQ(response->status, 403);
        EXPECT_EQ(read_file(target_), "before\n");
        EXPECT_NE(response->body.find("Devices and scripts (curl, PowerShell, a stream deck)"),
                  std::string::npos)
            << response->body;
        EXPECT_NE(response->body.find("drop_key"), std::string::npos) << response->body;
    }
    EXPECT_NE(output_so_far().find("Warning: Text drop from 127.0.0.1 refused: a browser sent it "
                                   "without fetch metadata"),
              std::string::npos);
}

TEST_F(DropKinds, HeadAnswersLikeGetAndWritesNothing) {
    const auto head = drop("headed", "", "HEAD");
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "text/html; charset=utf-8");
    const auto get = drop("got", "");
    ASSERT_TRUE(get.has_value());
    // The time's fraction has 0, 3, 6 or 9 digits, as its nanoseconds fall: the lengths of GET's
    // answer are those of "<span>" + "2026-12-17T18:29:14" + fraction + "+00:00" + "</span>".
    EXPECT_TRUE(get->body.starts_with("<span>")) << get->body;
    const std::string head_length = head->header("Content-Length").value_or("");
    EXPECT_TRUE(head_length == "38" || head_length == "42" || head_length == "45" ||
                head_length == "48")
        << head_length;
    EXPECT_EQ(read_file(target_), "got\n");

    const auto nameless = round_trip(
        port(), "HEAD /yo HTTP/1.1\r\nHost: " + host_with_port("localhost") + "\r\n\r\n");
    ASSERT_TRUE(nameless.has_value());
    EXPECT_EQ(nameless->status, 404);
}

TEST_F(DropKinds, HtmlAnswersMayNotBeFramed) {
    for (const std::string target : {"/", "/yo?name=framed", "/nowhere"}) {
        SCOPED_TRACE(target);
        const auto response = get(port(), target);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->header("X-Frame-Options"), "DENY");
        EXPECT_EQ(response->header("Content-Security-Policy"), "frame-ancestors 'none'");
    }
    const auto icon = get(port(), "/favicon.ico");
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->header("X-Frame-Options"), std::nullopt);

    const auto framed_post = post_form(port(), "location=framed", "Sec-Fetch-Dest: iframe\r\n");
    ASSERT_TRUE(framed_post.has_value());
    EXPECT_EQ(framed_post->status, 403);
    EXPECT_NE(output_so_far().find("Warning: Settings change refused: Sec-Fetch-Dest is "
                                   "'iframe', not a page of its own."),
              std::string::npos);
}

TEST_F(DropKinds, ARefusedSettingsChangeIsAnsweredBeforeItsBodyComes) {
    Connection connection(port());
    // Fifty megabytes announced, none sent: the answer must not wait for them.
    ASSERT_TRUE(connection.send("POST / HTTP/1.1\r\nHost: " + host_with_port("localhost") +
                                "\r\nX-Real-IP: 198.51.100.9\r\n" + kFormType +
                                "Content-Length: 50000000\r\n\r\n"));
    const auto response = connection.receive();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 403);
    EXPECT_EQ(response->header("Connection"), "close");
    EXPECT_NE(response->body.find("this computer (198.51.100.9)"), std::string::npos);
}

}  // namespace
}  // namespace oxu::test
