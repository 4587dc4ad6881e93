// Who may reach the settings routes: the Host and Origin headers as they are read, Sec-Fetch-Site
// and Origin against cross-site posts, and the guards that put the Host rule and the cross-site
// check in front of a route.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_response.h"
#include "tests/support/log_capture.h"
#include "web/guards/authority.h"
#include "web/guards/host_rule.h"
#include "web/guards/ip_literal.h"
#include "web/guards/request_origin.h"
#include "web/http/error_page.h"
#include "web/http/log.h"
#include "web/http/raw_exchange.h"

namespace oxu::web {
namespace {

// The tests work upward in layers. Table-driven cases first check how address literals, Host
// values and Origin values are read, then how cross_site_refusal weighs Sec-Fetch-Site, Origin and
// Host against each other. The fixture at the end sends raw request bytes through a router whose
// "/" routes carry guards, and looks at the response, the log and the handlers that ran. In the
// parser tables an empty optional means the text must be refused.
TEST(WebOrigin, IpLiterals) {
    struct Case {
        std::string text;
        bool v4;
        bool v6;
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"0.0.0.0", true, false},
        {"255.255.255.255", true, false},
        {"256.0.0.1", false, false},
        {"127.1", false, false},
        {"127.0.0.01", false, false},
        {"0x7f.0.0.1", false, false},
        {"2130706433", false, false},
        {"127.0.0.1.", false, false},
        {"1.2.3.4.5", false, false},
        {"::1", false, true},
        {"::", false, true},
        {"fe80::1", false, true},
        {"::ffff:127.0.0.1", false, true},
        {"2001:DB8::A", false, true},
        {"fe80::1%25eth0", false, false},
        {"::1 ", false, false},
        {"1:2:3:4:5:6:7:8:9", false, false},
        {"localhost", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Adds the row's text to any failure below, which would otherwise show only the shared
        // line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_ipv4_literal(c.text), c.v4);
        EXPECT_EQ(is_ipv6_literal(c.text), c.v6);
    }
}

TEST(WebOrigin, HostHeadersNameAHostAndAPort) {
    struct Case {
        std::string text;
        std::optional<Authority> expected;
    };
    // A Host value has no scheme, so the expected scheme is empty and the default port is 80. The
    // name keeps its case and its trailing dot. Port 65535 is the highest that passes, and nine
    // digits are refused even though 000008000 would come to 8000. Brackets may hold only an IPv6
    // literal, with nothing or a colon after them. 127.0.0.1.nip.io is an ordinary name, since the
    // whole text has to be the literal.
    const Case cases[] = {
        {"localhost", Authority{"", "localhost", 80, false}},
        {"localhost:8000", Authority{"", "localhost", 8000, false}},
        {"LocalHost:8000", Authority{"", "LocalHost", 8000, false}},
        {"localhost:", Authority{"", "localhost", 80, false}},  // an empty port is the default
        {"127.0.0.1:65535", Authority{"", "127.0.0.1", 65535, true}},
        {"[::1]", Authority{"", "::1", 80, true}},
        {"[::1]:8000", Authority{"", "::1", 8000, true}},
        {"oxu.example.", Authority{"", "oxu.example.", 80, false}},
        {"127.0.0.1.nip.io", Authority{"", "127.0.0.1.nip.io", 80, false}},
        {"", std::nullopt},
        {":8000", std::nullopt},
        {"localhost:65536", std::nullopt},
        {"localhost:8000:1", std::nullopt},
        {"localhost:-1", std::nullopt},
        {"localhost:80a", std::nullopt},
        {"localhost:000008000", std::nullopt},
        {"::1", std::nullopt},  // IPv6 only in brackets
        {"[::1", std::nullopt},
        {"[localhost]", std::nullopt},
        {"[::1]8000", std::nullopt},
        {"[::1]:", Authority{"", "::1", 80, true}},
        {"user@localhost", std::nullopt},
        {"localhost/evil", std::nullopt},
        {"local host", std::nullopt},
        {"evil.example\tlocalhost", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Authority> parsed = parse_host_header(c.text);
        // ASSERT leaves the test on a mismatch, because the lines below dereference both optionals
        // and one of them would be empty.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed)
            continue;
        // An exact comparison: the parser must hand back "LocalHost" as written. Ignoring case is
        // left to same_authority.
        EXPECT_EQ(parsed->name, c.expected->name);
        EXPECT_EQ(parsed->port, c.expected->port);
        EXPECT_EQ(parsed->ip_literal, c.expected->ip_literal);
    }
}

TEST(WebOrigin, OriginsFillInTheSchemesDefaultPort) {
    struct Case {
        std::string text;
        std::optional<Authority> expected;
    };
    // The scheme comes back in lower case and supplies the missing port, 80 for http and 443 for
    // https. Other schemes are refused, and so is anything beyond scheme, host and port, even a
    // lone trailing slash. Browsers send the word null for an opaque origin, which names no host
    // to compare.
    const Case cases[] = {
        {"http://localhost", Authority{"http", "localhost", 80, false}},
        {"https://localhost", Authority{"https", "localhost", 443, false}},
        {"HTTP://localhost:8000", Authority{"http", "localhost", 8000, false}},
        {"http://[::1]:8000", Authority{"http", "::1", 8000, true}},
        {"null", std::nullopt},
        {"file://", std::nullopt},
        {"ftp://localhost:8000", std::nullopt},
        {"chrome-extension://abcdef", std::nullopt},
        {"http://localhost:8000/", std::nullopt},
        {"http://user@localhost:8000", std::nullopt},
        {"localhost:8000", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Authority> parsed = parse_origin(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->scheme, c.expected->scheme);
        EXPECT_EQ(parsed->name, c.expected->name);
        EXPECT_EQ(parsed->port, c.expected->port);
    }
    // The left side gets port 80 from its scheme and the right side spells it out, so the two are
    // equal once case is ignored.
    EXPECT_TRUE(
        same_authority(*parse_origin("http://LOCALHOST"), *parse_origin("http://localhost:80")));
    // Name and port 80 are the same on both sides, so only the scheme can tell them apart.
    EXPECT_FALSE(
        same_authority(*parse_origin("https://localhost:80"), *parse_origin("http://localhost")));
    EXPECT_FALSE(same_authority(*parse_origin("http://localhost:8001"),
                                *parse_origin("http://localhost:8000")));
}

// The pairs are string_views, so the text behind them must outlive the view; the table below
// passes string literals. A list of pairs also lets a header appear twice.
RequestView with_headers(const std::vector<std::pair<std::string_view, std::string_view>>& headers,
                         std::string_view method = "POST") {
    RequestView view;
    view.method = method;
    view.path = "/";
    view.headers = headers;
    return view;
}

TEST(WebOrigin, CrossSiteRefusals) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string_view, std::string_view>> headers;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"neither header (curl, scripts)", {{"Host", "localhost:8000"}}, false},
        {"same-origin", {{"Host", "localhost:8000"}, {"Sec-Fetch-Site", "same-origin"}}, false},
        {"typed into the address bar", {{"Host", "h"}, {"Sec-Fetch-Site", "none"}}, false},
        {"value in capitals", {{"Host", "h"}, {"Sec-Fetch-Site", "Same-Origin"}}, false},
        {"cross-site", {{"Host", "localhost:8000"}, {"Sec-Fetch-Site", "cross-site"}}, true},
        {"same-site is another origin", {{"Host", "h"}, {"Sec-Fetch-Site", "same-site"}}, true},
        {"unknown value", {{"Host", "h"}, {"Sec-Fetch-Site", "maybe"}}, true},
        {"two values", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Site", "cross-site"}}, true},
        {"Sec-Fetch-Site wins over a matching Origin",
         {{"Host", "localhost:8000"},
          {"Origin", "http://localhost:8000"},
          {"Sec-Fetch-Site", "cross-site"}},
         true},
        {"Sec-Fetch-Site wins over another Origin",
         {{"Host", "localhost:8000"},
          {"Origin", "http://evil.example"},
          {"Sec-Fetch-Site", "same-origin"}},
         false},
        {"matching Origin",
         {{"Host", "localhost:8000"}, {"Origin", "http://localhost:8000"}},
         false},
        {"Origin differs in case only",
         {{"Host", "LocalHost:8000"}, {"Origin", "http://localhost:8000"}},
         false},
        {"default port filled in on both sides",
         {{"Host", "localhost"}, {"Origin", "http://localhost:80"}},
         false},
        {"IPv6", {{"Host", "[::1]:8000"}, {"Origin", "http://[::1]:8000"}}, false},
        {"another host", {{"Host", "localhost:8000"}, {"Origin", "http://evil.example"}}, true},
        {"another port", {{"Host", "localhost:8000"}, {"Origin", "http://localhost:8001"}}, true},
        {"https on the same host", {{"Host", "localhost"}, {"Origin", "https://localhost"}}, true},
        {"https on the same host and port",
         {{"Host", "localhost:8000"}, {"Origin", "https://localhost:8000"}},
         true},
        {"null origin", {{"Host", "localhost:8000"}, {"Origin", "null"}}, true},
        {"Origin without Host", {{"Origin", "http://localhost"}}, true},
        {"unreadable Origin", {{"Host", "localhost"}, {"Origin", "localhost"}}, true},
        {"two Origins",
         {{"Host", "localhost"}, {"Origin", "http://localhost"}, {"Origin", "http://localhost"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is the warning to log when the request is refused, and empty when it may go
        // on.
        const std::optional<std::string> warning = cross_site_refusal(with_headers(c.headers));
        EXPECT_EQ(warning.has_value(), c.refused) << warning.value_or("");
        if (warning) {
            // The warning has to name the request's method, here the default of with_headers.
            EXPECT_NE(warning->find("POST"), std::string::npos) << *warning;
        }
    }
}

// The guards in front of routes shaped like the program's: a refused request gets the 403 page,
// its handler never runs and its form is never read.
class GuardedRoutes : public ::testing::Test {
  protected:
    GuardedRoutes() {
        // Makes a handler that records its route's name and answers with it. The name is captured
        // by value because the parameter is gone by the time a request arrives; the captured
        // fixture owns the router and so is still there.
        const auto count = [this](std::string name) {
            return [this, name](const RequestView&, Log&) -> Outcome {
                handled_.push_back(name);
                return html_response(name);
            };
        };
        // One guard serves both "/" routes. "desk" is the computer's own name, which also admits
        // desk.local, and oxu.example is the extra allowed name.
        const Guard host = host_guard(HostPolicy{"desk", {"oxu.example"}}, HostUse::settings);
        router_.mount(
            "/", {
                     {"index", "GET", "/", count("index"), false, {host}},
                     {"index_p", "POST", "/", count("index_p"), true, {host, same_origin_guard()}},
                     {"yo", "GET", "/yo", count("yo")},
                 });
    }

    // The response to `raw` and what the server logged meanwhile.
    std::pair<test::HttpResponse, std::string> exchange(const std::string& raw) {
        // Drops what an earlier exchange logged, so the returned text belongs to this request
        // alone.
        logged_.text.clear();
        const std::optional<std::string> bytes =
            respond_to_bytes(router_, limits_, raw, logged_.log);
        std::string logged = std::exchange(logged_.text, {});
        test::HttpResponse response;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns one. Without bytes, the caller gets an empty response.
        EXPECT_TRUE(bytes) << raw;
        if (bytes) {
            // The parser must know about HEAD: such a response announces a Content-Length but
            // carries no body.
            EXPECT_EQ(test::parse_http_response(*bytes, raw.starts_with("HEAD "), true, response),
                      test::ParseState::complete);
        }
        return {response, logged};
    }

    // Each header in `headers` must end with its own \r\n, because Content-Type follows directly.
    // Content-Length is taken from the body, so "location=x" announces 10.
    static std::string post(std::string_view headers, std::string_view body) {
        return "POST / HTTP/1.1\r\n" + std::string(headers) +
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }

    Router router_;
    Limits limits_;
    // At this level the refusal warnings are still captured, while a served request leaves the
    // text empty; the two tests below rely on both.
    test::LogCapture logged_{LogLevel::critical};
    // Names of the handlers that ran, in order. exchange leaves it alone, so each test clears it
    // before a case.
    std::vector<std::string> handled_;
};

TEST_F(GuardedRoutes, RefusedRequestsGetTheForbiddenPageAndReachNoHandler) {
    struct Case {
        std::string name;
        std::string raw;
        std::string logged;
    };
    // The log names the host without its port: attacker.example:8000 is reported as
    // 'attacker.example'. HTTP/1.0 allows a request without Host, but the guard still refuses it.
    const std::vector<Case> cases = {
        {"GET / for a rebound name", "GET / HTTP/1.1\r\nHost: attacker.example:8000\r\n\r\n",
         "Warning: Host 'attacker.example' is not allowed; add it to `allowed_hosts`"},
        {"HEAD / is GET /", "HEAD / HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
         "Warning: Host 'attacker.example'"},
        {"GET / over HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", "without a Host header"},
        {"POST / for a rebound name", post("Host: attacker.example\r\n", "location=x"),
         "Warning: Host 'attacker.example'"},
        // A malformed form would log an error and answer 400; the refusal comes first.
        {"cross-site POST with a malformed form",
         post("Host: localhost\r\nSec-Fetch-Site: cross-site\r\n", "location=a=b"),
         "Warning: Cross-site POST refused"},
        {"POST from another origin", post("Host: localhost:8000\r\nOrigin: http://evil\r\n", "x"),
         "Warning: Cross-origin POST refused: Origin 'http://evil' is not the Host"},
        {"POST from an opaque origin", post("Host: localhost:8000\r\nOrigin: null\r\n", "x"),
         "Origin 'null'"},
        {"a form overriding its method to GET",
         post("Host: evil.example\r\n", "_method=GET&location=x"), "Warning: Host 'evil.example'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handled_.clear();
        const auto [response, logged] = exchange(c.raw);
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(response.reason, "Forbidden");
        EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
        // Checked for HEAD too, which must announce the length of the page it leaves out.
        EXPECT_EQ(response.header("Content-Length"), std::to_string(error_page_body(403).size()));
        if (!c.raw.starts_with("HEAD ")) {
            EXPECT_EQ(response.body, error_page_body(403));
        }
        EXPECT_TRUE(handled_.empty());
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // Reading the form "location=a=b" would have logged an error, so its absence shows that
        // the guard answered before the form was read.
        EXPECT_EQ(logged.find("Error:"), std::string::npos) << logged;
    }
}

TEST_F(GuardedRoutes, AllowedRequestsAndUnguardedRoutesAreServed) {
    struct Case {
        std::string name;
        std::string raw;
        std::string route;
    };
    // An address literal and localhost pass without being listed in the policy, and OXU.example
    // matches the allowed oxu.example because case is ignored. The /yo route has no guard, so a
    // foreign Host or none at all is served.
    const std::vector<Case> cases = {
        {"GET / by address", "GET / HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n\r\n", "index"},
        {"GET / by an allowed name", "GET / HTTP/1.1\r\nHost: OXU.example\r\n\r\n", "index"},
        {"GET / by the computer's name", "GET / HTTP/1.1\r\nHost: desk.local:8000\r\n\r\n",
         "index"},
        {"POST / from a script", post("Host: localhost\r\n", "location=x"), "index_p"},
        {"POST / from the page itself",
         post("Host: localhost:8000\r\nOrigin: http://localhost:8000\r\n"
              "Sec-Fetch-Site: same-origin\r\n",
              "location=x"),
         "index_p"},
        {"the text drop for any host", "GET /yo?name=x HTTP/1.1\r\nHost: attacker.example\r\n\r\n",
         "yo"},
        {"the text drop without Host", "GET /yo?name=x HTTP/1.0\r\n\r\n", "yo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handled_.clear();
        const auto [response, logged] = exchange(c.raw);
        EXPECT_EQ(response.status, 200);
        // Comparing the whole vector proves that the expected handler ran exactly once and no
        // other ran.
        EXPECT_EQ(handled_, std::vector<std::string>{c.route});
        EXPECT_EQ(logged, "");
    }
}

}  // namespace
}  // namespace oxu::web
