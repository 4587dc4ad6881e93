// What clients see of the running program around its handlers: error pages, headers, HEAD,
// `_method`, 404s, refused heads and transfer codings, keep-alive, slow clients and form limits.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/support/error_pages.h"
#include "tests/support/http_client.h"
#include "tests/support/program.h"
#include "tests/support/suite_program.h"

namespace oxu::test {
namespace {

const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";

// One program for the tests that need nothing special.
class WebServing : public SuiteProgram<WebServing> {
  public:
    // The program is shared, so the tests on this fixture post only forms that are refused or
    // routed elsewhere. The test that stores a location starts a program of its own.
    static ProgramOptions program_options() { return loopback_options(); }
};

TEST_F(WebServing, ErrorPagesByteForByte) {
    struct Case {
        std::string name;
        std::string request;
        int status;
        bool closes = false;  // the answer ends the connection
    };
    const Case cases[] = {
        {"unknown path", http_request("GET", "/missing"), 404},
        {"target not a path", "GET http://127.0.0.1/ HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"form with a field the record lacks", http_request("POST", "/", kForm, "colour=red"), 422},
        {"form that is not UTF-8", http_request("POST", "/", kForm, "location=\xFF"), 500},
        {"form over the forms limit",
         http_request("POST", "/", kForm, "location=" + std::string(40000, 'b')), 413},
        {"head that is not HTTP", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400, true},
        {"head over the limit",
         "GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'h') + "\r\n\r\n", 431, true},
        {"transfer coding other than chunked",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501, true},
    };
    // The date differs from run to run, so only its shape is compared.
    const std::regex date(R"(\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExpectedErrorPage& expected = expected_error_page(c.status);
        const auto response = round_trip(port(), c.request);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->head.substr(0, response->head.find("\r\n")),
                  "HTTP/1.1 " + std::to_string(c.status) + " " + std::string(expected.reason));
        EXPECT_EQ(response->body, error_page_text(expected));
        EXPECT_EQ(response->body.size(), expected.length);
        // The count pins the whole set of headers: the six checked by name below, plus Connection
        // when the answer closes. A header added to every response therefore fails here until the
        // counts and the checks are brought up to date.
        ASSERT_EQ(response->headers.size(), c.closes ? 7u : 6u) << response->head;
        if (c.closes) {
            EXPECT_EQ(response->header("Connection"), "close");
        }
        EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(response->header("Server"), "oxu_pyrel");
        EXPECT_EQ(response->header("X-Frame-Options"), "DENY");
        EXPECT_EQ(response->header("Content-Security-Policy"), "frame-ancestors 'none'");
        EXPECT_EQ(response->header("Content-Length"), std::to_string(expected.length));
        // value_or("") turns a missing header into a plain mismatch, since the empty string does
        // not fit the pattern.
        EXPECT_TRUE(std::regex_match(response->header("Date").value_or(""), date));
    }
}

TEST_F(WebServing, UnroutedRequestsGetThe404Page) {
    // The last two requests post to "/", which does have a form route. They show that the route is
    // chosen by content type as well: JSON, or no type at all, ends in a 404 and not in a form
    // error.
    for (const std::string& request :
         {http_request("PUT", "/"), http_request("DELETE", "/"), http_request("POST", "/yo?name=x"),
          http_request("GET", "/yo"), http_request("GET", "/index.html"),
          http_request("POST", "/", "Content-Type: application/json\r\n", "{\"location\":\"x\"}"),
          http_request("POST", "/", "", "location=x")}) {
        SCOPED_TRACE(request);
        const auto response = round_trip(port(), request);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
        EXPECT_EQ(response->body.size(), 600u);
    }
}

TEST_F(WebServing, HeadAnswersLikeGetWithoutABody) {
    // All the requests share one connection, so any byte too many after one answer would spoil the
    // reading of the next.
    Connection connection(port());
    for (const char* target : {"/", "/missing", "/?v=2"}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(connection.send(http_request("GET", target)));
        auto get = connection.receive();
        ASSERT_TRUE(get);
        ASSERT_TRUE(connection.send(http_request("HEAD", target)));
        // The argument tells the client that this answers a HEAD. Its Content-Length counts the
        // bytes GET would send, and a client that expected a body would wait for bytes that do not
        // come.
        auto head = connection.receive(true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, get->status);
        EXPECT_EQ(head->header("Content-Length"), std::to_string(get->body.size()));
        // The two answers may fall in different seconds, so Date is dropped from both before they
        // are compared. The loop goes over pointers so that the responses themselves are changed,
        // not copies.
        for (auto* response : {&*get, &*head}) {
            std::erase_if(response->headers, [](const auto& h) { return h.first == "Date"; });
        }
        EXPECT_EQ(head->headers, get->headers);
    }
    // Had a HEAD response carried body bytes, this request's answer would not parse.
    ASSERT_TRUE(connection.send(http_request("GET", "/missing")));
    auto last = connection.receive();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 404);
    EXPECT_TRUE(connection.pending().empty());
}

TEST_F(WebServing, MethodOverrideRoutesFormPosts) {
    const auto page = round_trip(port(), http_request("GET", "/"));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);

    // The lower-case "get" shows that the override does not depend on case, and the extra field x
    // does no harm once the request is routed as a GET.
    const auto as_get = round_trip(port(), http_request("POST", "/", kForm, "_method=get&x=1"));
    ASSERT_TRUE(as_get);
    EXPECT_EQ(as_get->status, 200);
    EXPECT_EQ(as_get->body, page->body);

    // The 404 is the sign that the override was applied: no route takes these methods on "/". Had
    // it been ignored, "location=x" would have reached the form handler as an ordinary POST.
    for (const char* body : {"_method=PUT&location=x", "_method=delete", "_method=PATCH"}) {
        SCOPED_TRACE(body);
        const auto response = round_trip(port(), http_request("POST", "/", kForm, body));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
    }
}

TEST_F(WebServing, FaultyHeadsAndTransferCodingsAreAnsweredThenTheConnectionCloses) {
    struct Case {
        std::string name;
        std::string bytes;  // a faulty request, then one that must go unanswered
        int status;
        // The answer repeats the version of the request, so only the HTTP/1.0 case differs; input
        // that is not HTTP at all is answered as HTTP/1.1.
        std::string version = "HTTP/1.1";
    };
    const std::string next = http_request("GET", "/missing");
    // The TLS bytes are built with an explicit length of 8 because they contain zero bytes;
    // without it the string would end at the first one, after three bytes. The cases that end in
    // `next` put a valid request right behind the faulty one, so a server that misjudged where the
    // first ends would give a second answer.
    const Case cases[] = {
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
        {"a TLS hello", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00", 8), 400},
        {"a field without a colon", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n" + next, 400},
        {"a head of 100 kB",
         "GET / HTTP/1.1\r\nX-Filler: " + std::string(100000, 'h') + "\r\n\r\n" + next, 431},
        {"gzip", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n" + next,
         501},
        {"gzip, then chunks",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
         "0\r\n\r\n" +
             next,
         501},
        {"chunks in HTTP/1.0",
         "POST / HTTP/1.0\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0\r\n\r\n" +
             next,
         400, "HTTP/1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection(port());
        // The result is not asserted, because a server that refuses a head early may close while
        // the rest of the 100 kB is still being written. What counts is the answer read next.
        connection.send(c.bytes);
        const auto response = connection.receive();
        ASSERT_TRUE(response) << connection.pending();
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->version, c.version);
        EXPECT_EQ(response->body, error_page_text(expected_error_page(c.status)));
        // This also covers the request appended to most cases: an answer to it would show up here
        // as further bytes.
        EXPECT_TRUE(connection.closed_silently()) << connection.pending();
    }
    // Exactly "chunked" is read as before.
    const std::string body = "colour=red";
    // Chunk sizes are hexadecimal, so "a" announces the ten bytes of "colour=red". The 422 shows
    // that the body was decoded and reached the form's own check; a refused coding would have
    // given 400 or 501.
    const auto chunked =
        round_trip(port(), "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm +
                               "Transfer-Encoding: chunked\r\n\r\na\r\n" + body + "\r\n0\r\n\r\n");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 422);
}

TEST_F(WebServing, OneConnectionCarriesManyRequests) {
    Connection connection(port());
    // Two requests in one write, then one more: all answered in order.
    ASSERT_TRUE(connection.send(http_request("GET", "/missing") + http_request("GET", "/")));
    auto first = connection.receive();
    auto second = connection.receive();
    ASSERT_TRUE(first && second);
    // The two targets have different statuses, so answers sent in the wrong order would be
    // noticed.
    EXPECT_EQ(first->status, 404);
    EXPECT_EQ(second->status, 200);
    ASSERT_TRUE(connection.send(http_request("PUT", "/")));
    auto third = connection.receive();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 404);

    ASSERT_TRUE(connection.send(http_request("GET", "/missing", "Connection: close\r\n")));
    auto last = connection.receive();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->header("Connection"), "close");
    EXPECT_TRUE(connection.closed_silently());
}

TEST_F(WebServing, ExpectContinueGetsAnInterimAnswer) {
    Connection connection(port());
    // The unknown field makes the form end in 422, so the body is read and judged but no location
    // is stored in the shared program.
    const std::string body = "location=x&colour=red";
    ASSERT_TRUE(connection.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kForm +
                                "Expect: 100-continue\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    // The body has not been sent yet, so a server that waited for it before answering would leave
    // both sides waiting here.
    auto interim = connection.receive();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    ASSERT_TRUE(connection.send(body));
    auto final_response = connection.receive();
    ASSERT_TRUE(final_response);
    EXPECT_EQ(final_response->status, 422);
}

TEST_F(WebServing, AnOversizedBodyIsAnsweredThenTheConnectionCloses) {
    // Far beyond what the server reads: it answers from the first bytes, then closes rather
    // than reading megabytes it has no use for.
    const std::string body = "location=" + std::string(3 * 1024 * 1024, 'c');
    Connection connection(port());
    ASSERT_TRUE(connection.send(http_request("POST", "/", kForm, body)));
    const auto response = connection.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 413);
    // A form of 40,009 bytes gets the same 413 in ErrorPagesByteForByte, but without this header.
    // The close therefore depends on how much is left unread, not on the status.
    EXPECT_EQ(response->header("Connection"), "close");
    EXPECT_TRUE(connection.closed_silently());
}

TEST(WebConnections, IdleConnectionClosesAfterKeepAlive) {
    // The tests in this group that need particular timeouts or worker counts set them through the
    // environment at start, so they cannot use the shared program.
    Program program(loopback_options({{"OXU_PYREL_KEEP_ALIVE", "1"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    Connection connection(*port);
    ASSERT_TRUE(connection.send(http_request("GET", "/missing")));
    ASSERT_TRUE(connection.receive());
    ASSERT_TRUE(connection.send(http_request("GET", "/missing")));  // still open: reused
    ASSERT_TRUE(connection.receive());
    EXPECT_TRUE(connection.closed_silently());  // then idle for a second: closed
}

TEST(WebConnections, AHeadBegunOnAKeptConnectionMustEndWithinTheReadTimeout) {
    // The wait for a request is bounded by keep_alive, but once its first bytes came the rest of
    // the head must follow within read_timeout, however long keep_alive is.
    Program program(
        loopback_options({{"OXU_PYREL_KEEP_ALIVE", "60"}, {"OXU_PYREL_READ_TIMEOUT", "1"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    Connection connection(*port);
    ASSERT_TRUE(connection.send(http_request("GET", "/missing")));
    ASSERT_TRUE(connection.receive());
    // A request line without the blank line that ends a head: the server has first bytes, so the
    // wait is no longer an idle one.
    ASSERT_TRUE(connection.send("GET /missing HTTP/1.1\r\n"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(connection.closed_silently());
    // Closed by the read timeout, not by the keep-alive one a minute later.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(WebConnections, AClientThatStopsReadingIsCutOffAfterTheWriteTimeout) {
    // Four hundred icons asked for at once and not read: more bytes than the sockets' buffers
    // hold, so the program has to wait for the client, and write_timeout bounds that wait. Were
    // it not kept, reading would later bring them all and then wait for the keep-alive close.
    // (Linux grows a loopback connection's receive buffer up to net.ipv4.tcp_rmem's maximum,
    // 32 MiB here: forty icons, 6.6 MB, sometimes fitted and the test waited for nothing.)
    Program program(
        loopback_options({{"OXU_PYREL_KEEP_ALIVE", "120"}, {"OXU_PYREL_WRITE_TIMEOUT", "1"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    // Read normally first, as the reference for the bodies compared below.
    const auto icon = round_trip(*port, http_request("GET", "/favicon.ico"));
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->status, 200) << program.output();

    // By the figures above an icon is about 165 kB, so 400 of them make some 66 MB, about twice
    // the largest receive buffer.
    constexpr int kAsked = 400;
    Connection connection(*port);
    std::string requests;
    for (int i = 0; i < kAsked; ++i)
        requests += http_request("GET", "/favicon.ico");
    ASSERT_TRUE(connection.send(requests));
    // Must be longer than the write timeout of one second, so that the program has given up before
    // reading starts.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    int whole = 0;
    // Reads what the buffers still hold. An answer cut off in the middle does not parse and ends
    // the loop, so only whole ones are counted, and each of those must be undamaged.
    while (const auto response = connection.receive()) {
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, icon->body) << "response " << whole;
        ++whole;
    }
    // All 400 arriving whole would mean that the program had waited for the client after all.
    EXPECT_LT(whole, kAsked);
    // Cutting off one client must leave the program able to serve the next.
    const auto after = round_trip(*port, http_request("GET", "/favicon.ico"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST(WebConnections, SlowClientDoesNotHoldUpOthers) {
    // One worker thread: a slow client that held it would block everyone.
    Program program(
        loopback_options({{"OXU_PYREL_WORKERS", "1"}, {"OXU_PYREL_READ_TIMEOUT", "120"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();

    Connection slow(*port);
    const std::string request = http_request("GET", "/missing");
    // One byte per send keeps the head unfinished for the whole loop. At every eighth byte,
    // starting with the first, another client must get its full answer in the meantime. The long
    // read timeout keeps the slow connection from being cut off before its last byte.
    for (std::size_t i = 0; i < request.size(); ++i) {
        ASSERT_TRUE(slow.send(request.substr(i, 1)));
        if (i % 8 == 0) {
            const auto other = round_trip(*port, http_request("PUT", "/"));
            ASSERT_TRUE(other) << "byte " << i;
            EXPECT_EQ(other->status, 404);
        }
    }
    // The slow request itself must still be answered once it is complete, not merely tolerated.
    const auto response = slow.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

TEST(WebConnections, FormBodiesOverTheFormsLimitGet413AndStoreNothing) {
    Program program(loopback_options());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();

    // Exactly the limit is read whole and stored.
    const std::string at_limit = "location=" + std::string(32768 - 9, 'a');
    const auto stored = round_trip(*port, http_request("POST", "/", kForm, at_limit));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    EXPECT_NE(stored->body.find(std::string(32768 - 9, 'a')), std::string::npos);

    struct Case {
        std::string name;
        std::string body;
    };
    // In the last case 9 + 32758 = 32767 bytes come before the two-byte character, so a cut after
    // 32768 bytes would split it and leave text that is not UTF-8. All the bodies must get 413
    // from their size, before their text is judged.
    const Case cases[] = {
        {"one byte over", at_limit + "b"},
        {"a location of 40,000 bytes", "location=" + std::string(40000, 'b')},
        // Byte 32768 is the first byte of "é": once a cut there gave 500.
        {"a character across the limit",
         "location=" + std::string(32758, 'b') + "\xC3\xA9" + "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = round_trip(*port, http_request("POST", "/", kForm, c.body));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 413);
        EXPECT_EQ(refused->body, error_page_text(expected_error_page(413)));
    }
    // The run of a's shows that the location stored first still stands. A run of b's would mean
    // that one of the refused bodies made of them had replaced it.
    const auto page = round_trip(*port, http_request("GET", "/"));
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(std::string(32768 - 9, 'a')), std::string::npos);
    EXPECT_EQ(page->body.find("bbbb"), std::string::npos);
}

TEST(WebConnections, ALineFeedInALoggedValueStaysInItsLine) {
    Program program(loopback_options({{"OXU_PYREL_LOG", "debug"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    // The value carries a bare line feed, a carriage return with line feed, and an escape
    // character, all raw, since nothing here percent-encodes them.
    const auto refused = round_trip(
        *port, http_request("POST", "/", kForm, "colour=red\nWarning: forged\r\n\x1b[2J"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    // The log line may come out after the response has arrived, so the test waits for it instead
    // of looking once.
    const auto logged = program.wait_for_line("unexpected field `colour`");
    ASSERT_TRUE(logged) << program.output();
    // The doubled backslashes match the escapes as visible text: a backslash and an "n", not a
    // line feed. The next check looks for the real line feed, which would let the posted text pass
    // for a line of the program's own.
    EXPECT_NE(logged->find("red\\nWarning: forged\\r\\n\\x1b[2J"), std::string::npos) << *logged;
    EXPECT_EQ(program.output().find("\nWarning: forged"), std::string::npos) << program.output();
}

}  // namespace
}  // namespace oxu::test
