// POST / against cross-site form posts: a browser's post from another site is refused before
// its form is read, and stores nothing; posts from the page itself and from scripts go through.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/safety_support.h"
#include "web/http/error_page.h"

namespace oxu::test {
namespace {

// Posts the settings form to "/" with different Sec-Fetch-Site and Origin headers and checks what
// was stored. One helper writes the request by hand, so a test decides exactly which headers go
// out. The two posting tests compare the stored rows before and after, so rows left by earlier
// posts do not matter. The last test shows that a GET is not held to the same rule.
class CrossSiteCheck : public SafetyTest {
  protected:
    // A form post with Host as a browser writes it, address and port.
    static std::optional<HttpResponse> post_with(std::string_view headers, std::string_view body) {
        // `headers` is pasted in right after the Host line, so it must be empty or end with its
        // own "\r\n". Content-Length comes from the body itself: "location=planted" gives 16.
        return round_trip(port(), "POST / HTTP/1.1\r\nHost: " + host_with_port("127.0.0.1") +
                                      "\r\n" + std::string(headers) + kFormType +
                                      "Content-Length: " + std::to_string(body.size()) +
                                      "\r\n\r\n" + std::string(body));
    }
};

TEST_F(CrossSiteCheck, PostsFromAnotherSiteStoreNothing) {
    const std::string self = "http://127.0.0.1:" + std::to_string(port());
    // Another port is another origin. Port 1 serves unless the program itself listens there, and
    // then 2 does; the number only appears in the header text.
    const std::string other_port = "http://127.0.0.1:" + std::to_string(port() == 1 ? 2 : 1);
    // The third entry carries the page's own Origin and is still refused, because Sec-Fetch-Site
    // outranks it. The last two differ from the page's origin in nothing but the port or the
    // scheme.
    const std::vector<std::string> refused = {
        "Sec-Fetch-Site: cross-site\r\n",
        "Sec-Fetch-Site: same-site\r\n",
        "Sec-Fetch-Site: cross-site\r\nOrigin: " + self + "\r\n",
        "Origin: http://attacker.example\r\n",
        "Origin: null\r\n",
        "Origin: " + other_port + "\r\n",
        "Origin: https://127.0.0.1:" + std::to_string(port()) + "\r\n",
    };
    const std::size_t before = stored_rows(program()).size();
    for (const std::string& headers : refused) {
        SCOPED_TRACE(headers);
        for (const std::string body : {"location=planted", "location=a=b"}) {
            const auto response = post_with(headers, body);
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(response->status, 403);
            EXPECT_EQ(response->body, web::error_page_body(403));
        }
    }
    EXPECT_EQ(stored_rows(program()).size(), before);
    const std::string output = output_so_far();
    EXPECT_NE(output.find("Warning: Cross-site POST refused: Sec-Fetch-Site is 'cross-site'."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Warning: Cross-origin POST refused: Origin 'null'"), std::string::npos)
        << output;
    // One posted body, "location=a=b", holds a second "=". That this line is absent shows the
    // refusal came before the form was parsed.
    EXPECT_EQ(output.find("The request's form string was malformed."), std::string::npos) << output;
}

TEST_F(CrossSiteCheck, PostsFromThePageItselfAndFromScriptsAreStored) {
    const std::string self = "http://127.0.0.1:" + std::to_string(port());
    struct Case {
        std::string headers;
        std::string location;
    };
    // A post with neither header counts as a script's and is stored. The last entry mirrors the
    // refused list: same-origin metadata lets a foreign Origin pass.
    const std::vector<Case> cases = {
        {"", "from a script"},
        {"Sec-Fetch-Site: same-origin\r\nOrigin: " + self + "\r\n", "from the page"},
        {"Sec-Fetch-Site: none\r\n", "typed by the user"},
        {"Origin: " + self + "\r\n", "from an older browser"},
        {"Sec-Fetch-Site: same-origin\r\nOrigin: http://attacker.example\r\n",
         "fetch metadata wins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // Counted anew in each round, as every accepted post must add exactly one row.
        const std::size_t before = stored_rows(program()).size();
        const auto response = post_with(c.headers, "location=" + form_encode(c.location));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        const auto rows = stored_rows(program());
        ASSERT_EQ(rows.size(), before + 1);
        // The expected JSON is put together without escaping, so a location in the cases must hold
        // no quote or backslash.
        EXPECT_EQ(rows.back().settings, "{\"location\":\"" + c.location + "\"}");
    }
}

// Reading the page needs no such check: another site's page cannot read the answer, and the
// Host check already keeps rebound names out.
TEST_F(CrossSiteCheck, TheSettingsPageStillOpensFromALink) {
    // The header value that gets a POST refused with 403 is harmless on this GET.
    const auto response =
        round_trip(port(), http_request("GET", "/", "Sec-Fetch-Site: cross-site\r\n"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
}

}  // namespace
}  // namespace oxu::test
