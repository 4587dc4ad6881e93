// GET /yo against web pages: what a browser sends for a page of another site writes nothing,
// with the headers Chromium was seen to send; scripts, the address bar, the program's own pages
// and the pages of `allowed_origins` still drop.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/safety_support.h"
#include "tests/support/error_box.h"
#include "web/http/error_page.h"
#include "web/server_thread.h"

namespace oxu::test {
namespace {

// Drives a running program over raw sockets and judges each /yo request by two results: the HTTP
// status and what the target file holds afterwards. The fixture starts the program with one
// allowed host and one allowed origin, then points it at a fresh temporary file before each test.
// One table lists header sets that must leave the file alone and log a reason, the other those
// that must write. The last test starts a program of its own, because its setting has to stop the
// start.
constexpr std::string_view kTrustedOrigin = "https://dash.example";

class DropOriginCheck : public SuiteProgram<DropOriginCheck> {
  public:
    static ProgramOptions program_options() {
        return loopback_options(
            {{"OXU_PYREL_ALLOWED_HOSTS", "[\"" + std::string(kAllowedHost) + "\"]"},
             {"OXU_PYREL_ALLOWED_ORIGINS", "[\"" + std::string(kTrustedOrigin) + "\"]"}});
    }

  protected:
    void SetUp() override {
        SuiteProgram::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on without a working program.
        if (HasFatalFailure())
            return;
        const auto response = set_location(port(), utf8_of(target_));
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200);
    }

    // A drop of `text` with Host `host` and the extra header lines `headers`.
    static std::optional<HttpResponse> drop(std::string_view host, std::string_view headers,
                                            std::string_view text,
                                            std::string_view method = "GET") {
        // The text goes into the query unescaped, so callers may only pass characters that a URL
        // takes as they are. Each line in `headers` must end in CRLF; the CRLF added after them
        // makes the empty line that ends the request, also when `headers` is empty.
        Connection connection(port());
        if (!connection.send(std::string(method) + " /yo?name=" + std::string(text) +
                             " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
                             std::string(headers) + "\r\n")) {
            return std::nullopt;
        }
        // A response to HEAD may announce a Content-Length but carries no body, so the reader must
        // be told not to wait for one.
        return connection.receive(method == "HEAD");
    }

    // An origin has no trailing slash; the callers add "/" where they need a Referer.
    static std::string self() { return "http://127.0.0.1:" + std::to_string(port()); }

    // Must stay declared before target_, whose initializer uses it: members are initialized in the
    // order of declaration.
    TempFolder folder_;
    const std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(DropOriginCheck, WhatABrowserSendsForAnotherSitesPageWritesNothing) {
    const std::string here = "127.0.0.1:" + std::to_string(port());
    struct Case {
        std::string name;
        std::string host;
        std::string headers;
        // Part of the log line that names why the request was refused, so a case cannot pass by
        // being refused for some other reason.
        std::string logged;
    };
    // The <img> case is cross-site as well, yet the image reason is the one expected. A port is
    // not part of a site, so the page on port 1 counts as same-site and must still be refused. In
    // the rebound cases Origin or Referer agrees with Host, which leaves only the Host's name to
    // refuse them by.
    const std::vector<Case> cases = {
        {"<img> on another site", here,
         "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n"
         "Referer: http://evil.example/\r\n",
         "image load (Sec-Fetch-Dest 'image')"},
        {"a link or navigation from another site", here,
         "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n"
         "Referer: http://evil.example/\r\n",
         "Sec-Fetch-Site is 'cross-site'"},
        {"a page on another port of this computer", here,
         "Sec-Fetch-Site: same-site\r\nReferer: http://127.0.0.1:1/\r\n",
         "Sec-Fetch-Site is 'same-site'"},
        // To a plain-HTTP network address Chromium sends no Sec-Fetch-*.
        {"a fetch to a network address", here, "Origin: http://evil.example\r\n",
         "Origin 'http://evil.example' is not the Host"},
        {"an <img> to a network address", here, "Referer: http://evil.example/page?x=1\r\n",
         "the Referer's origin 'http://evil.example' is not the Host"},
        {"a page opened from a file", here, "Sec-Fetch-Site: cross-site\r\nOrigin: null\r\n",
         "Sec-Fetch-Site is 'cross-site'"},
        // DNS rebinding: the page's own name now points here, so it is same-origin with itself.
        {"a rebound page, Referer", "rebind.test:" + std::to_string(port()),
         "Referer: http://rebind.test:" + std::to_string(port()) + "/\r\n",
         "Host 'rebind.test' is not allowed"},
        {"a rebound page, Origin", "rebind.test:" + std::to_string(port()),
         "Origin: http://rebind.test:" + std::to_string(port()) + "\r\n",
         "Host 'rebind.test' is not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string method : {"GET", "HEAD"}) {
            // Written anew for each request, so a drop let through by an earlier one cannot affect
            // this result.
            write_file(target_, "kept\n");
            const auto response = drop(c.host, c.headers, "planted", method);
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(response->status, 403);
            if (method == "GET") {
                EXPECT_EQ(response->body, web::error_page_body(403));
            }
            EXPECT_EQ(read_file(target_), "kept\n");
        }
        EXPECT_NE(logged_line(program(), c.logged), "") << program().output();
    }
    EXPECT_NE(logged_line(program(),
                          "Warning: Text drop from a page of another site refused: "
                          "Sec-Fetch-Site is 'cross-site'; add the page's origin to "
                          "`allowed_origins` to let it drop text."),
              "");
    EXPECT_NE(logged_line(program(),
                          "Warning: Host 'rebind.test' is not allowed; add it to "
                          "`allowed_hosts` to serve it."),
              "");
}

TEST_F(DropOriginCheck, ScriptsTheAddressBarOwnPagesAndTrustedPagesStillDrop) {
    const std::string here = "127.0.0.1:" + std::to_string(port());
    struct Case {
        std::string name;
        std::string host;
        std::string headers;
    };
    // The Referer ending in /panel shows that only the origin part of a Referer is compared with
    // the list.
    const std::vector<Case> cases = {
        {"curl or a device", here, ""},
        {"a device naming any host", "printer.lan", ""},
        {"a page's fetch typed into the console", here,
         "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: cors\r\n"},
        {"the program's own page", here,
         "Sec-Fetch-Site: same-origin\r\nOrigin: " + self() + "\r\nReferer: " + self() + "/\r\n"},
        {"an own page without Sec-Fetch-*", here, "Referer: " + self() + "/\r\n"},
        {"own page under an allowed name", std::string(kAllowedHost),
         "Origin: http://" + std::string(kAllowedHost) + "\r\n"},
        {"a trusted page's fetch", here,
         "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\nOrigin: " +
             std::string(kTrustedOrigin) + "\r\n"},
        {"a trusted page to a network address", here,
         "Referer: " + std::string(kTrustedOrigin) + "/panel\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A different text for each case, dropped-0, dropped-1 and so on: the file is not reset in
        // between, so only this request can have produced the expected content.
        const std::string text = "dropped-" + std::to_string(n++);
        const auto response = drop(c.host, c.headers, text);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200) << response->body;
        EXPECT_EQ(read_file(target_), text + "\n");
    }
    EXPECT_EQ(logged_line(program(), "    allowed_origins:"),
              "    allowed_origins: " + std::string(kTrustedOrigin));
}

TEST(DropOriginSetting, AnEntryThatIsNoOriginStopsTheProgram) {
    ProgramOptions options = loopback_options();
    // The slash at the end is the error: an origin is scheme, host and optional port, without a
    // path.
    options.env.emplace_back("OXU_PYREL_ALLOWED_ORIGINS", "[\"https://dash.example/\"]");
    Program program(options);
    const auto shown = wait_for_error_box(program, web::kConfigurationErrorTitle);
    ASSERT_TRUE(shown) << program.output();
    EXPECT_NE(shown->find("OXU_PYREL_ALLOWED_ORIGINS"), std::string::npos) << *shown;
    EXPECT_EQ(program.wait_for_exit(), 1) << program.output();
    // Read after the exit, so that the missing "Serving at" speaks for the whole run.
    const std::string output = program.output();
    EXPECT_NE(output.find("OXU_PYREL_ALLOWED_ORIGINS"), std::string::npos) << output;
    EXPECT_EQ(output.find("Serving at"), std::string::npos) << output;
}

}  // namespace
}  // namespace oxu::test
