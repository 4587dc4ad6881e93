// GET /overlay and GET /overlay/events against the running program: the page, the first event,
// one event per successful drop in the drops' order, and streams that never hold up a drop or
// a goodbye.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"
#include "tests/support/end_request.h"

namespace oxu::test {
namespace {

// A client of GET /overlay/events: the head, then one event at a time.
class OverlayStream {
  public:
    explicit OverlayStream(std::uint16_t port, std::string_view extra_headers = "")
        : connection_(port) {
        connection_.send(http_request("GET", "/overlay/events", extra_headers));
    }

    // The status line and headers; nothing when the connection closed before them.
    std::optional<HttpResponse> head() {
        if (!connection_.read_until("\r\n\r\n"))
            return std::nullopt;
        HttpResponse response;
        if (parse_http_response(connection_.pending(), true, false, response) !=
            ParseState::complete)
            return std::nullopt;
        connection_.take(response.size);
        return response;
    }

    // The next event with its empty line, comment lines before it left out; nothing when the
    // connection closed first.
    std::optional<std::string> next_event() {
        for (;;) {
            if (!connection_.read_until("\n\n"))
                return std::nullopt;
            std::string event = connection_.take(connection_.pending().find("\n\n") + 2);
            while (event.starts_with(':'))
                event.erase(0, event.find('\n') + 1);
            if (!event.empty() && event != "\n")
                return event;
        }
    }

    // Reads what the server still sends until it ends the stream; throws when it does not
    // within the hang guard.
    void read_to_end() { connection_.closed_silently(); }

    Connection& connection() { return connection_; }

  private:
    Connection connection_;
};

// The event a text is sent in.
std::string event_of(std::string_view text) {
    std::string event = "event: text\n";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        event += "data: " + std::string(text.substr(start, end - start)) + "\n";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return event + "\n";
}

// The text of a file as a stream shows it: without its final line feed.
std::string shown(std::string content) {
    if (content.ends_with('\n'))
        content.pop_back();
    return content;
}

class OverlayRoutes : public RoutesTest {};

TEST_F(OverlayRoutes, ThePageIsTheSameWhateverInvalidParametersItIsGiven) {
    const auto plain = get(port(), "/overlay");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(plain->header("Access-Control-Allow-Origin"));
    EXPECT_NE(plain->body.find("id=\"text\""), std::string::npos);
    EXPECT_EQ(plain->body.find("innerHTML"), std::string::npos);
    for (const char* query : {
             "?size=0&size=1001&size=12px&size=-3",
             "?color=red;background:url(x)&color=%23ff&color=expression(1)",
             "?font=Arial%22%3B%7D%3C%2Fstyle%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E",
             "?font=%3Cimg%20src%3Dx%3E&align=justify&align=CENTER",
             "?fade=10001&fade=1e3&fade=",
         }) {
        SCOPED_TRACE(query);
        const auto page = get(port(), std::string("/overlay") + query);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->body, plain->body);
    }
    const auto styled = get(port(), "/overlay?size=72&color=Gold&font=Comic+Sans+MS&align=right");
    ASSERT_TRUE(styled);
    for (const char* expected : {"font-size: 72px;", "color: gold;",
                                 "font-family: \"Comic Sans MS\", ", "text-align: right;"})
        EXPECT_NE(styled->body.find(expected), std::string::npos) << expected;
}

TEST_F(OverlayRoutes, BothPathsAnswerOnlyToTheNamesOfThisComputer) {
    for (const char* path : {"/overlay", "/overlay/events"}) {
        SCOPED_TRACE(path);
        const auto refused = round_trip(
            port(), "GET " + std::string(path) + " HTTP/1.1\r\nHost: attacker.example\r\n\r\n");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
    }
}

TEST_F(OverlayRoutes, TheFirstEventIsTheTargetsTextAndAMissingTargetShowsEmpty) {
    TempFolder folder;
    const auto target = folder / "now.txt";
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file
        std::string first_event;
    };
    const Case cases[] = {
        {"one line", "hello\n", "event: text\ndata: hello\n\n"},
        {"lines, CRLF too", "a\r\n b\nc\r\n", "event: text\ndata: a\ndata:  b\ndata: c\n\n"},
        {"no final line feed", "x", "event: text\ndata: x\n\n"},
        {"empty file", "", "event: text\ndata: \n\n"},
        {"missing file", std::nullopt, "event: text\ndata: \n\n"},
    };
    use_location(utf8_of(target));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        if (c.content)
            write_file(target, *c.content);
        OverlayStream stream(port());
        const auto head = stream.head();
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
        EXPECT_EQ(head->header("Cache-Control"), "no-store");
        EXPECT_FALSE(head->header("Content-Length"));
        EXPECT_FALSE(head->header("Access-Control-Allow-Origin"));
        EXPECT_EQ(stream.next_event(), c.first_event);
    }
}

TEST_F(OverlayRoutes, EachSuccessfulDropArrivesOnceInOrderAndNothingElseDoes) {
    TempFolder folder;
    const auto target = folder / "live.txt";
    const auto other = folder / "other.txt";
    write_file(target, "before\n");
    write_file(other, "the other\ntarget\n");
    use_location(utf8_of(target));

    OverlayStream first(port());
    OverlayStream second(port());
    ASSERT_TRUE(first.head());
    ASSERT_TRUE(second.head());
    std::vector<std::string> expected = {event_of("before")};
    const auto drop = [&](std::string_view query, int status) {
        const auto answer = get(port(), "/yo?" + std::string(query));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, status) << query;
        if (status == 200)
            expected.push_back(event_of(shown(read_file(target))));
    };
    drop("name=one", 200);
    drop("x=refused", 404);
    drop("name=line1%0Aline2", 200);
    drop("name=", 200);
    drop("name=one", 200);  // the same text again is a drop of its own
    // A folder cannot be written: the failed drop sends nothing. Changing the location sends
    // the new target's text (a folder shows empty).
    use_location(utf8_of(folder.path()));
    expected.push_back(event_of(""));
    {
        const auto failed = get(port(), "/yo?name=lost");
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, 500);
    }
    use_location(utf8_of(other));
    expected.push_back(event_of("the other\ntarget"));
    use_location(utf8_of(target));
    expected.push_back(event_of("one"));
    drop("name=last", 200);

    for (OverlayStream* stream : {&first, &second}) {
        std::vector<std::string> received;
        while (received.size() < expected.size()) {
            const auto event = stream->next_event();
            ASSERT_TRUE(event) << "the stream ended after " << received.size() << " events";
            received.push_back(*event);
        }
        EXPECT_EQ(received, expected);
    }
    // Nothing more is on its way: the next event is the next drop's.
    drop("name=marker", 200);
    EXPECT_EQ(first.next_event(), event_of("marker"));
}

TEST(OverlayStreams, AStreamThatIsNotReadDelaysNoDropAndIsClosedAfterItsLimit) {
    Program program(loopback_options({{"OXU_PYREL_STREAM_TIMEOUT", "1"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    TempFolder folder;
    const auto target = folder / "big.txt";
    ASSERT_EQ(set_location(*port, utf8_of(target)).value_or(HttpResponse{}).status, 200);

    OverlayStream stuck(*port);  // never read
    OverlayStream reading(*port);
    ASSERT_TRUE(reading.head());
    ASSERT_TRUE(reading.next_event());
    // Drops go on until the stuck client's buffers (which the system grows as data comes) are
    // full and its stream has taken nothing for its limit: none of them waits for it.
    constexpr std::string_view kClosed = "took no bytes for 1 s and was closed";
    const std::string filler(12000, 'x');
    const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
    for (int i = 0; program.output().find(kClosed) == std::string::npos; ++i) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << program.output();
        const std::string text = std::to_string(i) + filler;
        const auto answer = get(*port, "/yo?name=" + text);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        ASSERT_EQ(reading.next_event(), event_of(text)) << i;
    }
    EXPECT_NO_THROW(stuck.read_to_end());
    // The reading stream goes on.
    ASSERT_EQ(get(*port, "/yo?name=after").value_or(HttpResponse{}).status, 200);
    EXPECT_EQ(reading.next_event(), event_of("after"));
}

TEST(OverlayStreams, StreamsCountAsOpenConnections) {
    Program program(loopback_options({{"OXU_PYREL_MAX_CONNECTIONS", "2"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    auto first = std::make_unique<OverlayStream>(*port);
    OverlayStream second(*port);
    ASSERT_TRUE(first->next_event());
    ASSERT_TRUE(second.next_event());
    Connection third(*port);
    third.send(http_request("GET", "/favicon.ico"));
    EXPECT_TRUE(third.closed_silently());
    // A stream that ends gives its place back.
    first.reset();
    std::optional<HttpResponse> icon;
    for (int i = 0; i < 100 && !icon; ++i) {
        try {
            icon = round_trip(*port, http_request("GET", "/favicon.ico"));
        } catch (const std::exception&) {
        }
        if (!icon)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(icon) << program.output();
}

TEST(OverlayStreams, AGoodbyeEndsOpenStreamsAtOnce) {
    for (const EndWay& way : end_ways()) {
        SCOPED_TRACE(way.name);
        Program program(loopback_options());
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
        std::vector<std::unique_ptr<OverlayStream>> streams;
        for (int i = 0; i < 3; ++i) {
            streams.push_back(std::make_unique<OverlayStream>(*port));
            ASSERT_TRUE(streams.back()->next_event());
        }
        ASSERT_TRUE(ask_to_end(program.process_id(), way));
        for (const auto& stream : streams)
            EXPECT_NO_THROW(stream->read_to_end());
        EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
        const std::string output = program.output();
        EXPECT_NE(output.find("Goodbye: " + way.name), std::string::npos) << output;
        EXPECT_EQ(output.find("were cut"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace oxu::test
