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

// Sends /yo requests with the headers of various clients and checks both the answer and what the
// target file holds afterwards. The fixture resets the file and the location before each test.
// `ask` fetches the confirm page as a navigation would, `button_of` reads the form from it and
// `press_write` posts that form back, so the token travels as it does in a browser. A token is
// good for one write of one text to one location, so the order of presses matters: wrong ones come
// before the good one, and a repeat comes after it.
constexpr std::string_view kPageAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n";

class DropKinds : public SafetyTest {
  protected:
    void SetUp() override {
        // The file exists with known text before a request goes out, so finding "before\n" later
        // shows that nothing was written.
        write_file(target_, "before\n");
        ASSERT_EQ(set_location(port(), utf8_of(target_))->status, 200);
    }

    static std::optional<HttpResponse> drop(std::string_view text, std::string_view headers,
                                            std::string_view method = "GET") {
        // `text` goes into the URL as it is, so a caller must pass it already percent-encoded, as
        // in "a%3Cb%3E" for "a<b>".
        return round_trip(port(), http_request(method, "/yo?name=" + std::string(text), headers));
    }

    // The value of attribute `name` that follows `marker` in a confirm page, its HTML escapes
    // undone.
    static std::string attribute_after(const std::string& page, std::string_view marker,
                                       std::string_view name) {
        const std::size_t at = page.find(marker);
        const std::string start = std::string(name) + "=\"";
        // A missing marker carries npos over to `value`, so a missing marker and a missing
        // attribute both end in the empty string returned below.
        const std::size_t value = at == std::string::npos ? at : page.find(start, at);
        if (value == std::string::npos)
            return {};
        // The value runs to the next plain quote, since a quote inside it is escaped. For
        // action="yo?x" found at 10, `start` has 8 characters, the text begins at 18, the closing
        // quote is at 22, and 22 - 10 - 8 = 4 characters are taken.
        std::string text = page.substr(value + start.size(),
                                       page.find('"', value + start.size()) - value - start.size());
        // "&amp;" must come last. Undone first, "&amp;lt;" would turn into "&lt;" and then into
        // "<", although the page meant the text "&lt;".
        for (const auto& [escaped, plain] :
             {std::pair<std::string_view, std::string_view>{"&lt;", "<"},
              {"&gt;", ">"},
              {"&quot;", "\""},
              {"&amp;", "&"}}) {
            // This `at` is a new variable that hides the marker's position. Stepping past each
            // replacement keeps its result from being undone again: "&amp;amp;" becomes "&amp;"
            // and stays so.
            for (std::size_t at = 0; (at = text.find(escaped, at)) != std::string::npos;)
                text.replace(at, escaped.size(), plain), ++at;
        }
        return text;
    }

    // What the Write button of a confirm page sends: its form's action and items.
    struct Button {
        // Relative, as the page writes it: "yo?name=shown" without a leading slash.
        std::string action;
        std::string token;
        // The tests do not look into this value; it goes back to the program exactly as the page
        // gave it.
        std::string issued;
        // The path that the page named. A path altered in the form is answered with 403, while a
        // program whose location has changed since the page was shown answers 409.
        std::string location;
    };
    // Each item's `value` must follow its `name` in the page, since the search runs forward from
    // the name and would otherwise take the next item's value. A page without the form gives empty
    // strings.
    static Button button_of(const std::string& page) {
        return {attribute_after(page, "<form method=\"post\"", "action"),
                attribute_after(page, "name=\"token\"", "value"),
                attribute_after(page, "name=\"issued\"", "value"),
                attribute_after(page, "name=\"location\"", "value")};
    }

    // Presses Write as a browser does: the form posted from the page's own origin.
    static std::optional<HttpResponse> press_write(const Button& button,
                                                   std::string_view extra_headers = "") {
        // The items are encoded because a path may hold "&" or "+", which would split or change
        // the form.
        const std::string body = "token=" + form_encode(button.token) +
                                 "&issued=" + form_encode(button.issued) +
                                 "&location=" + form_encode(button.location);
        // Adding "/" resolves the relative action as a browser does for a page at /yo:
        // "yo?name=shown" is posted to "/yo?name=shown". The text therefore travels in the URL,
        // and the token, the issue value and the location in the body.
        return round_trip(port(), http_request("POST", "/" + button.action,
                                               "Origin: http://127.0.0.1\r\n"
                                               "Sec-Fetch-Site: same-origin\r\n"
                                               "Sec-Fetch-Mode: navigate\r\n"
                                               "Sec-Fetch-Dest: document\r\n" +
                                                   std::string(extra_headers) + kFormType,
                                               body));
    }

    static std::optional<HttpResponse> ask(std::string_view text) {
        // No Sec-Fetch headers are needed to be taken for a navigation: an Accept that names
        // text/html together with Upgrade-Insecure-Requests is enough.
        return drop(text, std::string(kPageAccept) + "Upgrade-Insecure-Requests: 1\r\n");
    }

    // Must stay above `target_`, whose starting value is built from it.
    TempFolder folder_;
    std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(DropKinds, LoadsThatNobodyAskedForWriteNothing) {
    struct Case {
        std::string name;
        std::string headers;
        std::string logged;
    };
    // The first case has the full headers of a navigation, yet Sec-Purpose decides and it gets no
    // confirm page. For an image load the log quotes just the first type of the Accept list.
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
        // The file is not reset between the cases, so one unwanted write would also fail the cases
        // after it.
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
    // Ends up holding the second page's form; the first page's token is left unused.
    Button button;
    for (const std::string& headers : {typed, no_fetch_headers}) {
        // "%3C" and "%3E" are "<" and ">". One text thus checks that the page shows it decoded and
        // HTML-escaped, while the form's action keeps it percent-encoded.
        const auto page = drop("a%3Cb%3E", headers);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->status, 200);
        EXPECT_EQ(page->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find("<h1>Write this text?</h1>"), std::string::npos) << page->body;
        EXPECT_NE(page->body.find(utf8_of(target_)), std::string::npos) << page->body;
        // The text as the drop would write it, decoded, and shown as text.
        EXPECT_NE(page->body.find("a&lt;b&gt;"), std::string::npos) << page->body;
        EXPECT_EQ(read_file(target_), "before\n");
        button = button_of(page->body);
        EXPECT_EQ(button.action, "yo?name=a%3Cb%3E") << page->body;
        EXPECT_EQ(button.token.size(), 32u) << page->body;

        const auto head = drop("a%3Cb%3E", headers, "HEAD");
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(head->status, 200);
        // The GET and the HEAD are separate requests, so whatever differs between their pages must
        // keep its length for the sizes to match.
        EXPECT_EQ(head->header("Content-Length"), std::to_string(page->body.size()));
    }
    Button forged = button;
    // As long as a real token, so it is refused for its content and not for its size.
    forged.token = std::string(32, '0');
    Button other_text = button;
    other_text.action = "yo?name=planted";
    Button other_location = button;
    other_location.location = utf8_of(folder_ / "planted.txt");
    // Each copy changes one item and keeps the rest of a genuine form. The last two carry a real
    // token, so their refusal shows that a token is tied to its text and its location.
    for (const Button& wrong : {forged, other_text, other_location}) {
        const auto refused = press_write(wrong);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 403);
        EXPECT_NE(refused->body.find("This Write does not come from a page that this program"),
                  std::string::npos)
            << refused->body;
    }
    EXPECT_EQ(read_file(target_), "before\n");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "planted.txt"));

    // The untouched form still works after three refused presses, so a refused press does not use
    // up the token.
    const auto written = press_write(button);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, 200);
    EXPECT_NE(written->body.find("<h1>Written</h1>"), std::string::npos) << written->body;
    // The page shows the text escaped, while the file receives the plain characters and a line
    // end: "a<b>\n".
    EXPECT_NE(written->body.find("<pre class=\"text\">a&lt;b&gt;</pre>"), std::string::npos)
        << written->body;
    EXPECT_NE(written->body.find("<code>" + utf8_of(target_) + "</code>"), std::string::npos)
        << written->body;
    EXPECT_NE(written->body.find("<a href=\"/targets\">"), std::string::npos) << written->body;
    EXPECT_EQ(read_file(target_), "a<b>\n");

    // Back, then Write again: the page says the text was written already, and asks anew.
    write_file(target_, "before\n");
    // A used token gets the same 403 as a forged one but a different explanation, so the program
    // must tell the two apart. Its link leads back to the same drop, which then asks again.
    const auto again = press_write(button);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, 403);
    EXPECT_NE(again->body.find("This text was already written from that page"), std::string::npos)
        << again->body;
    EXPECT_NE(again->body.find("<a href=\"yo?name=a%3Cb%3E\">Ask again</a>"), std::string::npos)
        << again->body;
    EXPECT_EQ(read_file(target_), "before\n");
    EXPECT_NE(output_so_far().find("Warning: Text drop refused: the Write button's token is used."),
              std::string::npos);
}

// The button writes where its page said: a location chosen since the page was shown gets a page
// that says so, and nothing is written anywhere.
TEST_F(DropKinds, AWriteAfterTheLocationChangedWritesNothing) {
    const auto page = ask("shown");
    ASSERT_TRUE(page.has_value());
    const Button button = button_of(page->body);
    const auto moved = folder_ / "moved.txt";
    write_file(moved, "moved\n");
    // The location changes after the page was issued and before its button is pressed, which is
    // the order this test is about.
    ASSERT_EQ(set_location(port(), utf8_of(moved))->status, 200);

    const auto refused = press_write(button);
    ASSERT_TRUE(refused.has_value());
    // The form is genuine and just out of date, hence 409 and not the 403 of a forged one.
    EXPECT_EQ(refused->status, 409);
    EXPECT_NE(
        refused->body.find("The page asked to write to <code>" + utf8_of(target_) + "</code>"),
        std::string::npos)
        << refused->body;
    EXPECT_NE(refused->body.find("but the location is now <code>" + utf8_of(moved) + "</code>"),
              std::string::npos)
        << refused->body;
    // Both files are checked: the text must land neither where the page said nor where the
    // location points now.
    EXPECT_EQ(read_file(target_), "before\n");
    EXPECT_EQ(read_file(moved), "moved\n");

    // Back where the page said, the same button writes.
    ASSERT_EQ(set_location(port(), utf8_of(target_))->status, 200);
    // This is the second press of the same button. It works, so the 409 left the token unused.
    const auto written = press_write(button);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, 200);
    EXPECT_EQ(read_file(target_), "shown\n");
}

// A write that fails tells why, on the page as in the log.
TEST_F(DropKinds, AFailedWriteShowsItsReason) {
    // The folder "missing" is not created, so the file cannot be opened. The "<" and ">" in the
    // name make the reason need escaping on the page.
    const auto missing = folder_ / "missing" / "t<x>.txt";
    ASSERT_EQ(set_location(port(), utf8_of(missing))->status, 200);
    // The confirm page still comes for a location that cannot be written; the failure shows when
    // the button is pressed.
    const auto page = ask("lost");
    ASSERT_TRUE(page.has_value());
    const auto failed = press_write(button_of(page->body));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->status, 500);
    EXPECT_NE(failed->body.find("<h1>500: Internal Server Error</h1>"), std::string::npos);
    const std::string line =
        logged_line(program(), "Warning: Text drop from the Write button failed: ");
    // An empty line must stop the test here. `find` would give npos, npos + 8 wraps around to 7,
    // and `substr` throws for a start past the end of an empty string.
    ASSERT_NE(line, "");
    // 8 is the length of "failed: ", so `reason` starts right after it.
    std::string reason = line.substr(line.find("failed: ") + 8);
    // The log has the reason as plain text and the page has it escaped, so it is escaped here
    // before comparing. No replacement contains a character that these three loops search for, so
    // they end and their order does not matter.
    for (std::size_t at; (at = reason.find('<')) != std::string::npos;)
        reason.replace(at, 1, "&lt;");
    for (std::size_t at; (at = reason.find('>')) != std::string::npos;)
        reason.replace(at, 1, "&gt;");
    for (std::size_t at; (at = reason.find('"')) != std::string::npos;)
        reason.replace(at, 1, "&quot;");
    EXPECT_NE(failed->body.find("Nothing was written: " + reason), std::string::npos)
        << failed->body << "\n"
        << line;
}

// Others cannot use up the user's button: a thousand pages asked for from another address leave
// the user's own page good.
TEST_F(DropKinds, TheUsersWriteWorksAfterAThousandPagesForAnotherAddress) {
    // The user's page must be issued before the flood, so that its token is the oldest when the
    // button is pressed.
    const auto mine = ask("mine");
    ASSERT_TRUE(mine.has_value());
    const Button button = button_of(mine->body);
    {
        // One connection carries the thousand requests. Each answer is read before the next
        // request is sent, so answers do not pile up unread.
        Connection other(port());
        // X-Real-IP makes the program count these pages for another client than the one behind
        // `mine`.
        const std::string request = http_request("GET", "/yo?name=flood",
                                                 std::string(kPageAccept) +
                                                     "Upgrade-Insecure-Requests: 1\r\n"
                                                     "X-Real-IP: 192.0.2.77\r\n");
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(other.send(request));
            const auto page = other.receive();
            ASSERT_TRUE(page.has_value());
            ASSERT_EQ(page->status, 200);
        }
    }
    const auto written = press_write(button);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->status, 200);
    EXPECT_EQ(read_file(target_), "mine\n");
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
        // A text of its own for each case, load0, load1 and so on, so the file shows which request
        // wrote it.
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
    // This local hides the helper function `get` for the rest of the test, which is why the next
    // request goes through `round_trip`.
    const auto get = drop("got", "");
    ASSERT_TRUE(get.has_value());
    // The time's fraction has 0, 3, 6 or 9 digits, as its nanoseconds fall: the lengths of GET's
    // answer are those of "<span>" + "2026-12-17T18:29:14" + fraction + "+00:00" + "</span>".
    EXPECT_TRUE(get->body.starts_with("<span>")) << get->body;
    const std::string head_length = head->header("Content-Length").value_or("");
    // Without a fraction the parts add up to 6 + 19 + 6 + 7 = 38. A fraction adds its point and 3,
    // 6 or 9 digits, which gives 42, 45 or 48. HEAD and GET run at different moments, so their
    // lengths need not be equal.
    EXPECT_TRUE(head_length == "38" || head_length == "42" || head_length == "45" ||
                head_length == "48")
        << head_length;
    EXPECT_EQ(read_file(target_), "got\n");

    // Without `name`, HEAD gets the same 404 as GET, not an empty success.
    const auto nameless = round_trip(
        port(), "HEAD /yo HTTP/1.1\r\nHost: " + host_with_port("localhost") + "\r\n\r\n");
    ASSERT_TRUE(nameless.has_value());
    EXPECT_EQ(nameless->status, 404);
}

TEST_F(DropKinds, HtmlAnswersMayNotBeFramed) {
    // A page, a drop's answer and an unknown path. The status is not checked, because the headers
    // must be there whatever it is.
    for (const std::string target : {"/", "/yo?name=framed", "/nowhere"}) {
        SCOPED_TRACE(target);
        const auto response = get(port(), target);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->header("X-Frame-Options"), "DENY");
        EXPECT_EQ(response->header("Content-Security-Policy"), "frame-ancestors 'none'");
    }
    const auto icon = get(port(), "/favicon.ico");
    ASSERT_TRUE(icon.has_value());
    // nullopt means that the header is absent: the icon is not HTML and goes out without it.
    EXPECT_EQ(icon->header("X-Frame-Options"), std::nullopt);

    // The other side of the framing rule: a settings form posted from inside a frame is refused
    // too.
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
    // A server that read the body first would still be waiting for bytes that do not come, so
    // getting an answer here is itself the proof.
    const auto response = connection.receive();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 403);
    // The announced body was not read. On a connection kept open, its bytes would be taken for the
    // start of the next request.
    EXPECT_EQ(response->header("Connection"), "close");
    // The page names the address given in X-Real-IP as the client's.
    EXPECT_NE(response->body.find("this computer (198.51.100.9)"), std::string::npos);
}

}  // namespace
}  // namespace oxu::test
