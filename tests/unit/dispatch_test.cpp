// Dispatch of whole requests, bytes in and bytes out: routing, HEAD, `_method`, 404s, the
// form-body rules, the headers of every response, the heads and transfer codings that are
// refused, and what ends a connection silently.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/console.h"
#include "platform/fatal.h"
#include "tests/support/http_response.h"
#include "tests/support/log_capture.h"
#include "web/http/error_page.h"
#include "web/http/form_body.h"
#include "web/http/handler.h"
#include "web/http/log.h"
#include "web/http/raw_exchange.h"
#include "web/http/request_reading.h"

namespace oxu::web {
namespace {

using test::HttpResponse;
using test::ParseState;

// A body of known or unknown size, read in small pieces.
class PiecesStream : public BodyStream {
  public:
    PiecesStream(std::string text, bool sized) : text_(std::move(text)), sized_(sized) {}
    std::optional<std::uint64_t> size() const override {
        // With no size given, the length is unknown until the last read; the /sized and /unsized
        // routes use this to get the two ways of framing a streamed body.
        return sized_ ? std::optional<std::uint64_t>(text_.size()) : std::nullopt;
    }
    Result<std::size_t> read(std::span<char> buffer) override {
        // At most three bytes a read, however large the buffer: "0123456789" comes as 3, 3, 3 and
        // 1, so a caller that takes one read for the whole body loses the rest. Once at_ reaches
        // the end, n is 0 and stays 0, which marks the end of the stream.
        const std::size_t n = std::min({buffer.size(), text_.size() - at_, std::size_t{3}});
        text_.copy(buffer.data(), n, at_);
        at_ += n;
        return n;
    }

  private:
    std::string text_;
    bool sized_;
    std::size_t at_ = 0;
};

// Routes shaped like the program's, with handlers that record what they saw.
class DispatchTest : public ::testing::Test {
  protected:
    // What a recorded handler was given, in strings of its own, since the tests look at them after
    // the exchange is over.
    struct Seen {
        std::string route;
        std::string method;
        std::string path;
        std::optional<std::string> query;
        std::string body;
        std::optional<std::string> peer;
    };

    DispatchTest() {
        // Makes a handler that notes the request in seen_ and then gives the same outcome each
        // time it is called. The outcome sits behind a shared pointer, so a route can be asked
        // repeatedly, by GET and then HEAD for instance. The handler keeps `this`, so it must not
        // be called after the fixture is gone.
        const auto recorder = [this](std::string name, Outcome outcome) {
            return [this, name, outcome = std::make_shared<Outcome>(std::move(outcome))](
                       const RequestView& request, Log&) -> Outcome {
                // Noted before the outcome is looked at: a route that passes, as "yo" does, leaves
                // an entry too, although its request ends in a 404.
                seen_.push_back(
                    {name, std::string(request.method), std::string(request.path),
                     request.query ? std::optional<std::string>(*request.query) : std::nullopt,
                     std::string(request.body), request.peer});
                if (auto* response = std::get_if<Response>(outcome.get())) {
                    // Only status, type and body text are carried over, and the stored response
                    // stays intact for the next call. A stream set on it would be dropped, which
                    // is why the streaming routes have handlers of their own.
                    Response copy;
                    copy.status = response->status;
                    copy.content_type = response->content_type;
                    copy.body = response->body;
                    return copy;
                }
                if (auto* failure = std::get_if<Failure>(outcome.get()))
                    return *failure;
                // Anything that is neither a response nor a failure ends here, so a Deferred
                // handed to the recorder would turn into a pass.
                return Pass{};
            };
        };
        // Two routes share "/" and differ by method, which lets the `_method` tests tell from the
        // route reached which method was used. The trailing true on index_p makes it a form route,
        // held to the form content type and the form limit. Only index, index_p, yo and fail
        // record what they see; the others leave seen_ alone.
        router_.mount(
            "/", {
                     {"index", "GET", "/", recorder("index", html_response("page"))},
                     {"index_p", "POST", "/", recorder("index_p", html_response("posted")), true},
                     {"yo", "GET", "/yo", recorder("yo", Pass{})},
                     {"fail", "GET", "/fail", recorder("fail", Failure{422})},
                     {"debug", "GET", "/debug",
                      [](const RequestView&, Log& log) -> Outcome {
                          return debug_error_response("disk on fire", log);
                      }},
                     {"sized", "GET", "/sized",
                      [](const RequestView&, Log&) -> Outcome {
                          // A new stream for each request, because reading moves the stream's
                          // position forward and a shared one would be empty the second time.
                          Response r;
                          r.content_type = "image/x-icon";
                          r.stream = std::make_unique<PiecesStream>("0123456789", true);
                          return r;
                      }},
                     {"unsized", "GET", "/unsized",
                      [](const RequestView&, Log&) -> Outcome {
                          Response r;
                          r.stream = std::make_unique<PiecesStream>("0123456789", false);
                          return r;
                      }},
                     {"later", "GET", "/later",
                      [](const RequestView&, Log&) -> Outcome {
                          // Finished on another thread, as work handed to a pool is.
                          return Deferred{[](Finish finish) {
                              // The thread is detached, so nothing here waits for it: the exchange
                              // itself has to wait until finish is called. The lambda is mutable
                              // so that the finish it owns can be called as a non-const object.
                              std::thread([finish = std::move(finish)]() mutable {
                                  finish(html_response("later"));
                              }).detach();
                          }};
                      }},
                     {"fatal", "GET", "/fatal",
                      [](const RequestView&, Log&) -> Outcome { fatal("test handler gives up"); }},
                     {"throws", "GET", "/throws",
                      [](const RequestView&, Log&) -> Outcome { throw std::runtime_error("bug"); }},
                 });
    }

    // Runs one raw request through the router and gives the bytes sent back, or nothing when the
    // connection ends without an answer. limits_ is passed anew each time, so a test can change it
    // before the call.
    std::optional<std::string> exchange(std::string_view raw) {
        return respond_to_bytes(router_, limits_, raw, logged_.log);
    }

    // The response to `raw`, which must be one.
    HttpResponse respond(std::string_view raw) {
        // An EXPECT and an early return in place of an ASSERT, because ASSERT macros need a
        // function returning void. After a failure the caller gets an empty response and its own
        // checks fail as well.
        auto bytes = exchange(raw);
        EXPECT_TRUE(bytes) << raw;
        HttpResponse response;
        if (!bytes)
            return response;
        // The parser has to be told of HEAD, since a Content-Length there counts a body that is
        // not sent. Only the request line is looked at: a POST turned into HEAD by `_method` must
        // be parsed by the test itself.
        const bool head = raw.starts_with("HEAD ");
        EXPECT_EQ(test::parse_http_response(*bytes, head, true, response), ParseState::complete)
            << *bytes;
        // size is what the parser used up, so any difference means stray bytes, such as a second
        // response or a body that should not be there.
        EXPECT_EQ(response.size, bytes->size()) << "bytes after the response";
        return response;
    }

    // Builds a whole POST request. An empty content type leaves the header out altogether, and the
    // length is counted in bytes, so "é" in UTF-8 adds 2.
    static std::string post(std::string_view content_type, std::string_view body,
                            std::string_view target = "/") {
        std::string raw = "POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n";
        if (!content_type.empty())
            raw += "Content-Type: " + std::string(content_type) + "\r\n";
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        raw += body;
        return raw;
    }

    // The expected body comes from error_page_body itself, so a change to the page's wording does
    // not break these tests; what they check is that the page for this very status is sent, as
    // HTML and with its true length.
    static void expect_error_page(const HttpResponse& response, unsigned status) {
        EXPECT_EQ(response.status, static_cast<int>(status));
        EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(response.body, error_page_body(status));
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    }

    // GoogleTest builds a new fixture for each test, so changed limits, logged text and recorded
    // requests do not leak from one test to the next. Within a test seen_ and the log keep
    // growing, hence the clearing inside the loops.
    Router router_;
    Limits limits_;
    test::LogCapture logged_{LogLevel::normal};
    std::vector<Seen> seen_;
};

TEST_F(DispatchTest, EveryResponseCarriesServerDateAndLength) {
    const std::regex date(
        R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");
    // Four different origins of a response: a handler's page, no route at all, the empty debug
    // error and a handler's failure status.
    for (std::string_view raw : {"GET / HTTP/1.1\r\n\r\n", "GET /missing HTTP/1.1\r\n\r\n",
                                 "GET /debug HTTP/1.1\r\n\r\n", "GET /fail HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(raw);
        const HttpResponse response = respond(raw);
        EXPECT_EQ(response.version, "HTTP/1.1");
        EXPECT_EQ(response.header("Server"), "oxu_pyrel");
        EXPECT_EQ(response.count("Server"), 1u);
        // An ASSERT, because the next line dereferences the header.
        ASSERT_TRUE(response.header("Date"));
        EXPECT_TRUE(std::regex_match(*response.header("Date"), date)) << *response.header("Date");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
    }
}

TEST_F(DispatchTest, RoutesByMethodAndPathIgnoringTheQuery) {
    HttpResponse response = respond("GET /?v=2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.body, "page");
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].route, "index");
    EXPECT_EQ(seen_[0].path, "/");
    // The query is handed over without its question mark, and the path without the query.
    EXPECT_EQ(seen_[0].query, "v=2");
    // The raw bytes name no client, so this address is the one the exchange itself supplies.
    EXPECT_EQ(seen_[0].peer, "127.0.0.1");
}

TEST_F(DispatchTest, ADeferredResponseIsAnsweredAsIfGivenAtOnce) {
    const HttpResponse response = respond("GET /later HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.body, "later");
    // HEAD must wait for the deferred response too: the 5 is the length of "later", known only
    // once the other thread has finished.
    const HttpResponse head = respond("HEAD /later HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "5");
    EXPECT_EQ(head.body, "");
    // The log names the method the client sent, HEAD included, although a GET route answers it.
    EXPECT_NE(logged_.text.find("127.0.0.1 \"GET /later\" 200"), std::string::npos) << logged_.text;
    EXPECT_NE(logged_.text.find("127.0.0.1 \"HEAD /later\" 200"), std::string::npos)
        << logged_.text;
}

TEST_F(DispatchTest, UnroutedRequestsGetThe404Page) {
    // A known path asked for with another method gets 404 here, not 405, and a route that passes
    // ends in the same page as no route at all.
    const char* cases[] = {
        "GET /missing HTTP/1.1\r\n\r\n",
        "PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",  // known path, other method
        "DELETE /yo HTTP/1.1\r\n\r\n",
        "POST /yo?name=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "GET /yo?x=1 HTTP/1.1\r\n\r\n",  // the route passes
        "GET /yo/ HTTP/1.1\r\n\r\n",     // paths match exactly
        "GET /%79o HTTP/1.1\r\n\r\n",
    };
    for (const char* raw : cases) {
        SCOPED_TRACE(raw);
        expect_error_page(respond(raw), 404);
    }
}

TEST_F(DispatchTest, TargetsThatAreNotPathsGetThe400Page) {
    // The three other target forms of HTTP: a full URL, the asterisk and a bare host with port.
    // They are refused before routing, so no handler sees them.
    for (const char* raw : {"GET http://example.com/ HTTP/1.1\r\n\r\n",
                            "OPTIONS * HTTP/1.1\r\n\r\n", "GET example.com:80 HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(raw);
        expect_error_page(respond(raw), 400);
    }
    EXPECT_TRUE(seen_.empty());
}

TEST_F(DispatchTest, FailuresAndDebugErrors) {
    expect_error_page(respond("GET /fail HTTP/1.1\r\n\r\n"), 422);

    // Drops the lines of the request before, so that the text searched below comes from /debug
    // alone.
    logged_.text.clear();
    const HttpResponse debug = respond("GET /debug HTTP/1.1\r\n\r\n");
    const std::string logged = std::exchange(logged_.text, {});
    EXPECT_EQ(debug.status, 500);
    EXPECT_EQ(debug.body, "");
    EXPECT_EQ(debug.header("Content-Length"), "0");
    // No type is sent with the empty body; the error's text goes to the log only and the client
    // sees just the status.
    EXPECT_FALSE(debug.header("Content-Type"));
    EXPECT_NE(logged.find("Debug: disk on fire"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Debug always responds with 500 Internal Server Error."),
              std::string::npos);
}

TEST_F(DispatchTest, HeadIsGetWithoutTheBody) {
    // Covers a plain body, an error page, both kinds of stream and an empty body. For /unsized the
    // HEAD answer must announce chunks as GET does, yet send none, not even the closing one.
    for (std::string_view path : {"/", "/missing", "/sized", "/unsized", "/debug"}) {
        SCOPED_TRACE(path);
        const HttpResponse get = respond("GET " + std::string(path) + " HTTP/1.1\r\n\r\n");
        const auto bytes = exchange("HEAD " + std::string(path) + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(bytes);
        HttpResponse head;
        ASSERT_EQ(test::parse_http_response(*bytes, true, true, head), ParseState::complete);
        EXPECT_EQ(head.size, bytes->size()) << "HEAD answered with a body: " << *bytes;
        EXPECT_EQ(head.status, get.status);
        // The two answers may fall on either side of a second, so Date is left out. Every other
        // header must match, in order as well.
        auto without_date = [](HttpResponse r) {
            std::erase_if(r.headers, [](const auto& h) { return h.first == "Date"; });
            return r.headers;
        };
        EXPECT_EQ(without_date(head), without_date(get));
    }
    ASSERT_FALSE(seen_.empty());
    // Of these paths only "/" records its requests, so seen_ holds two entries: the GET and then
    // the HEAD. The last one shows that a handler is told GET even when the client sent HEAD.
    EXPECT_EQ(seen_.back().method, "GET");
}

TEST_F(DispatchTest, StreamedBodiesUseLengthOrChunks) {
    // The body comes from the stream in pieces of three bytes and must arrive whole, with its
    // length announced beforehand.
    const HttpResponse sized = respond("GET /sized HTTP/1.1\r\n\r\n");
    EXPECT_EQ(sized.body, "0123456789");
    EXPECT_EQ(sized.header("Content-Length"), "10");
    EXPECT_FALSE(sized.header("Transfer-Encoding"));
    EXPECT_EQ(sized.header("Content-Type"), "image/x-icon");

    const HttpResponse unsized = respond("GET /unsized HTTP/1.1\r\n\r\n");
    EXPECT_EQ(unsized.body, "0123456789");
    EXPECT_EQ(unsized.header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(unsized.header("Content-Length"));

    // HTTP/1.0 knows no chunks: the body ends with the connection.
    const HttpResponse old = respond("GET /unsized HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.version, "HTTP/1.0");
    EXPECT_EQ(old.body, "0123456789");
    EXPECT_FALSE(old.header("Transfer-Encoding"));
    EXPECT_FALSE(old.header("Content-Length"));
    // A missing header is accepted as well, since HTTP/1.0 closes by default. Only keep-alive
    // would be wrong: the client could not tell where the body ends.
    EXPECT_NE(old.header("Connection").value_or("close"), "keep-alive");
}

TEST_F(DispatchTest, MethodOverrideFromTheFirstFormBytes) {
    struct Case {
        std::string content_type;
        std::string body;
        int status;
        std::string route;  // handler reached, "" for none
        std::string method;
    };
    const std::string form = "application/x-www-form-urlencoded";
    // The window is 14 bytes: "_method=" takes 8 and DELETE, the longest name here, 6. In
    // "location=abc&_method=PUT" the field starts after 13 bytes, so it is not seen. A 404 for PUT
    // or DELETE proves the override, because without it index_p would answer 200. For text/plain
    // it proves the opposite: an override to GET would have reached index with 200, while the
    // unchanged POST is refused for its type.
    const Case cases[] = {
        {form, "_method=PUT&location=x", 404, "", ""},
        {form, "_method=put", 404, "", ""},  // 11 bytes is enough
        {form, "_method=get&location=x", 200, "index", "GET"},
        {form, "_method=DELETE", 404, "", ""},                       // fills the window exactly
        {form, "_method=GE", 200, "index_p", "POST"},                // 10 bytes: too short
        {form, "location=abc&_method=PUT", 200, "index_p", "POST"},  // beyond the window
        {form, "_method=FETCH&location=x", 200, "index_p", "POST"},  // not a method
        {form, "_method=POST&location=x", 200, "index_p", "POST"},
        {form + "; charset=utf-8", "_method=PUT&location=x", 404, "", ""},
        {"text/plain", "_method=GET&location=x", 404, "", ""},  // no override, not a form
        {"", "_method=GET&location=x", 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type + " | " + c.body);
        seen_.clear();
        const HttpResponse response = respond(post(c.content_type, c.body));
        EXPECT_EQ(response.status, c.status);
        if (c.route.empty()) {
            EXPECT_TRUE(seen_.empty());
        } else {
            ASSERT_EQ(seen_.size(), 1u);
            EXPECT_EQ(seen_[0].route, c.route);
            EXPECT_EQ(seen_[0].method, c.method);
            if (c.route == "index_p") {
                // The handler gets the body unaltered, with the `_method` field still in it.
                EXPECT_EQ(seen_[0].body, c.body);
            }
        }
    }

    // HEAD named by `_method` is answered as GET without the body.
    const auto bytes = exchange(post(form, "_method=head&x=1"));
    ASSERT_TRUE(bytes);
    HttpResponse head;
    ASSERT_EQ(test::parse_http_response(*bytes, true, true, head), ParseState::complete);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.size, bytes->size());
    // The length of "page", so the GET route answered; "posted" would have given 6.
    EXPECT_EQ(head.header("Content-Length"), "4");
}

TEST_F(DispatchTest, FormRouteNeedsTheFormContentType) {
    // The last type only begins like the right one, which a comparison by prefix would let
    // through. The empty one sends no Content-Type header.
    for (std::string_view type : {"application/json", "", "multipart/form-data; boundary=x",
                                  "application/x-www-form-urlencodedx"}) {
        SCOPED_TRACE(type);
        seen_.clear();
        logged_.text.clear();
        const HttpResponse response = respond(post(type, "location=x"));
        const std::string logged = std::exchange(logged_.text, {});
        expect_error_page(response, 404);
        EXPECT_TRUE(seen_.empty());
        // The client sees an ordinary 404; only the log tells that the content type was the
        // reason.
        EXPECT_NE(logged.find(kNotFormContentType), std::string::npos) << logged;
    }
    // Letter case, blanks around the type and parameters after the semicolon make no difference.
    for (std::string_view type :
         {"application/x-www-form-urlencoded", "Application/X-WWW-Form-URLEncoded",
          " application/x-www-form-urlencoded ; charset=UTF-8"}) {
        SCOPED_TRACE(type);
        seen_.clear();
        EXPECT_EQ(respond(post(type, "location=x")).status, 200);
        ASSERT_EQ(seen_.size(), 1u);
        EXPECT_EQ(seen_[0].body, "location=x");
    }
}

TEST_F(DispatchTest, FormBodiesOverTheLimitGet413AndReachNoHandler) {
    const std::string form = "application/x-www-form-urlencoded";
    // Small enough to count by hand: "location=" is 9 bytes, which leaves 11 for the value.
    limits_.forms = 20;
    struct Case {
        std::string body;
        int status;
    };
    // Bytes are counted, not characters. With ten digits before it, "é" takes bytes 20 and 21 and
    // straddles the limit; with nine it ends exactly at 20 and passes. Size is judged before
    // encoding: a lone \xFF within the limit gives 500, but as the 21st byte it gives 413, since
    // the body is too long whatever it holds.
    const Case cases[] = {
        {"location=0123456789A", 200},  // exactly the limit
        {"location=0123456789AB", 413},
        {"location=0123456789ABCDEF", 413},
        {"location=0123456789\xC3\xA9xyz", 413},  // a cut would halve "é"
        {"location=012345678\xC3\xA9", 200},
        {"location=\xFF", 500},  // not UTF-8
        {"location=0123456789A\xFF", 413},
        {"location=" + std::string(2 * 1024 * 1024, 'x'), 413},  // beyond what is read at all
        {"", 200},
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes so that a failure does not print the body of two megabytes.
        SCOPED_TRACE(c.body.substr(0, 40));
        seen_.clear();
        const HttpResponse response = respond(post(form, c.body));
        if (c.status == 200) {
            EXPECT_EQ(response.status, 200);
            ASSERT_EQ(seen_.size(), 1u);
            EXPECT_EQ(seen_[0].body, c.body);
        } else {
            expect_error_page(response, c.status);
            EXPECT_TRUE(seen_.empty());
        }
    }
    // A chunked form is measured the same way.
    seen_.clear();
    // Two chunks of 11 bytes (b in hexadecimal) make 22, over the limit of 20, though neither is
    // over it alone: the limit applies to the joined body, with no Content-Length to warn of it.
    expect_error_page(respond("POST / HTTP/1.1\r\nContent-Type: " + form +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "b\r\nlocation=01\r\nb\r\n23456789ABC\r\n0\r\n\r\n"),
                      413);
    EXPECT_TRUE(seen_.empty());
}

TEST_F(DispatchTest, ChunkedRequestBodiesAreRead) {
    // The chunks of 4 and 6 bytes split the field's name, so the handler sees "location=x" only if
    // they are joined without their size lines.
    const auto bytes = exchange(
        "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Transfer-Encoding: chunked\r\n\r\n4\r\nloca\r\n6\r\ntion=x\r\n0\r\n\r\n");
    ASSERT_TRUE(bytes);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].body, "location=x");
}

TEST_F(DispatchTest, ConnectionsEndWithoutAResponse) {
    const std::string cases[] = {
        "",
        "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab",  // body cut short
        "GET / HTTP/1.1\r\n",                             // head cut short
        "GET /fatal HTTP/1.1\r\n\r\n",
        "GET /throws HTTP/1.1\r\n\r\n",
    };
    // Capturing starts before the first exchange, because fatal writes its message to standard
    // error while the loop runs.
    testing::internal::CaptureStderr();
    for (const std::string& raw : cases) {
        SCOPED_TRACE(raw.substr(0, 40));
        // No bytes at all, not even an error page: neither for input that stops early, such as 2
        // bytes of the 5 announced, nor for a handler that gives up or throws.
        EXPECT_FALSE(exchange(raw));
    }
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    // Ends the capture, so the flush has to come first: text still queued at this point would be
    // missing from the string.
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("test handler gives up"), std::string::npos) << errors;
}

// A refused request's answer ends the connection: HTTP/1.1 says so, HTTP/1.0 only leaves out
// keep-alive.
void expect_closing(const HttpResponse& response) {
    // The header is required for HTTP/1.1 because connections there stay open by default, and a
    // client not told otherwise would send its next request on this one.
    if (response.version == "HTTP/1.1")
        EXPECT_EQ(response.header("Connection"), "close");
    else
        EXPECT_NE(response.header("Connection").value_or(""), "keep-alive");
}

TEST_F(DispatchTest, FaultyHeadsGet400AndOversizedOnes431ThenTheConnectionCloses) {
    struct Case {
        std::string raw;
        unsigned status;
    };
    // The TLS bytes are given with their count, 11, because they contain zeros: built from the
    // literal alone, the string would stop after 4 bytes. Two different lengths, or a length
    // together with chunks, leave it unclear where the body ends, so both get 400. An overlong
    // target gets 431 just as an overlong header does, not 414.
    const Case cases[] = {
        {"this is not http\r\n\r\n", 400},
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400},  // a TLS hello
        {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.substr(0, 40));
        const HttpResponse response = respond(c.raw);
        expect_error_page(response, c.status);
        // The answer is in HTTP/1.1 even where the request named HTTP/2.0 or no version at all.
        EXPECT_EQ(response.version, "HTTP/1.1");
        expect_closing(response);
    }
    EXPECT_TRUE(seen_.empty());
}

TEST_F(DispatchTest, TransferCodingsOtherThanChunkedGet501AndHttp10Ones400) {
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        std::string raw;
        unsigned status;  // 200: read and served
    };
    // Under HTTP/1.1 anything but a single chunked gets 501, also when chunked comes last, when it
    // stands in a second header or when the value is empty. A Content-Length beside gzip does not
    // change that, while beside chunked it gives 400, as in the test above. Under HTTP/1.0 any
    // transfer coding is a faulty request, chunked included. The last case shows that the name's
    // letter case is ignored; its chunk size a is 10, the length of "location=x".
    const Case cases[] = {
        {"POST / HTTP/1.1\r\n" + form + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\n" + form + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\n" + form + "Transfer-Encoding: chunked, chunked\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\n" + form +
             "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         501},
        {"POST / HTTP/1.1\r\n" + form + "Transfer-Encoding: \r\n\r\n", 501},
        {"POST / HTTP/1.1\r\n" + form + "Transfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nx",
         501},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n", 501},
        {"POST / HTTP/1.0\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\n" + form +
             "Transfer-Encoding: Chunked\r\n\r\na\r\nlocation=x\r\n0\r\n\r\n",
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        seen_.clear();
        const HttpResponse response = respond(c.raw);
        if (c.status == 200) {
            EXPECT_EQ(response.status, 200);
            ASSERT_EQ(seen_.size(), 1u);
            EXPECT_EQ(seen_[0].body, "location=x");
            continue;
        }
        expect_error_page(response, c.status);
        // Here the head was readable, so the answer keeps the request's version.
        EXPECT_EQ(response.version,
                  c.raw.find("HTTP/1.0") != std::string::npos ? "HTTP/1.0" : "HTTP/1.1");
        expect_closing(response);
        EXPECT_TRUE(seen_.empty());
    }
    // HEAD gets the status and headers alone.
    const auto bytes = exchange("HEAD / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n");
    ASSERT_TRUE(bytes);
    HttpResponse head;
    ASSERT_EQ(test::parse_http_response(*bytes, true, true, head), ParseState::complete);
    EXPECT_EQ(head.status, 501);
    EXPECT_EQ(head.size, bytes->size()) << "a body after the head: " << *bytes;
}

TEST_F(DispatchTest, KeepAliveFollowsTheRequest) {
    // Staying open is the default in HTTP/1.1 and goes unsaid. In HTTP/1.0 closing is the default,
    // so a client that asked for keep-alive must be told that it was granted.
    EXPECT_FALSE(respond("GET / HTTP/1.1\r\n\r\n").header("Connection"));
    EXPECT_EQ(respond("GET / HTTP/1.1\r\nConnection: close\r\n\r\n").header("Connection"), "close");
    EXPECT_EQ(respond("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n").header("Connection"),
              "keep-alive");
}

// Whatever form limit the configuration takes, a body is kept only up to it and the bytes read
// and thrown away past it are bounded: past the bound the connection closes after its answer.
TEST(BodyCollector, KeepsAtMostTheFormLimitAndCutsOffTheRestAtTheLargestLimit) {
    for (const std::uint64_t forms : {std::uint64_t{32768}, kLargestFormLimit}) {
        SCOPED_TRACE(forms);
        BodyCollector body(Limits{forms});
        const std::string piece(64 * 1024, 'x');
        std::uint64_t sent = 0;
        // over_limit is about the bytes thrown away, not about the form limit: it must stay false
        // after forms is passed, up to and including forms + 1 + kDiscardLimit bytes. The check
        // comes before each add, so the loop ends with the first piece that crosses that bound.
        while (sent <= forms + 1 + kDiscardLimit) {
            EXPECT_FALSE(body.over_limit()) << "after " << sent << " bytes";
            body.add(piece.data(), piece.size());
            sent += piece.size();
        }
        EXPECT_TRUE(body.over_limit()) << "after " << sent << " bytes";
        // One byte more than the limit is kept, and that byte is what tells a body that is too
        // long from one that fits exactly: 32769 against 32768 in the first round. However much
        // was sent, the kept part grows no further.
        EXPECT_EQ(body.take().size(), forms + 1);
    }
}

}  // namespace
}  // namespace oxu::web
