// POST / only from this computer and from the computers listed in `settings_from`, judged by the
// address a new row would store: here a reverse proxy on loopback names other clients in
// X-Real-IP (documentation addresses; no traffic goes to them). A client on another network
// namespace is in safety_network_peer_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/safety_support.h"
#include "tests/support/error_box.h"
#include "web/http/error_page.h"
#include "web/server_thread.h"

namespace oxu::test {
namespace {

// Posts settings forms to a running program whose list holds one IPv4 network and one IPv6
// address, then checks the answer, the stored rows and the log. The requests come over loopback,
// so the X-Real-IP header alone makes one count as another computer's. Rows are compared with an
// earlier count or read from the newest end, so rows left by earlier posts do no harm. The last
// test stands apart: it launches its own program with a bad entry and expects it to exit.
class SettingsFromCheck : public SuiteProgram<SettingsFromCheck> {
  public:
    static ProgramOptions program_options() {
        return loopback_options(
            {{"OXU_PYREL_SETTINGS_FROM", "[\"192.0.2.0/28\", \"2001:db8::7\"]"}});
    }

  protected:
    // The header goes into the request as raw text, so it must bring its own line end. The body is
    // sent as given: callers encode it.
    static std::optional<HttpResponse> post_for(std::string_view client, std::string_view body) {
        return post_form(port(), body, "X-Real-IP: " + std::string(client) + "\r\n");
    }
};

TEST_F(SettingsFromCheck, PostsForOtherComputersAreRefusedWithAPageThatSaysWhereToChangeThem) {
    const std::size_t before = stored_rows(program()).size();
    // One address far from the list, then the first one past each entry: .16 is just outside the
    // /28, and ::8 follows ::7.
    for (const std::string client : {"198.51.100.9", "192.0.2.16", "2001:db8::8"}) {
        SCOPED_TRACE(client);
        // A malformed form would answer 400 had it been read.
        for (const std::string body : {"location=planted", "location=a=b"}) {
            const auto response = post_for(client, body);
            ASSERT_TRUE(response.has_value());
            EXPECT_EQ(response->status, 403);
            EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_NE(response->body.find("<title>403 Forbidden</title>"), std::string::npos);
            EXPECT_NE(response->body.find(
                          "<p>The settings are changed on the computer that runs oxu_pyrel."),
                      std::string::npos)
                << response->body;
            EXPECT_NE(response->body.find("this computer (" + client + ")"), std::string::npos)
                << response->body;
            // The quotes are looked for as &quot; because the suggested setting stands in HTML
            // text.
            EXPECT_NE(response->body.find("settings_from = [&quot;" + client + "&quot;]"),
                      std::string::npos)
                << response->body;
        }
        EXPECT_EQ(logged_line(program(), "Settings change from " + client),
                  "Warning: Settings change from " + client +
                      " refused: only this computer and the addresses in `settings_from` may "
                      "change the settings.");
    }
    EXPECT_EQ(stored_rows(program()).size(), before);
    // Together with the 403 for "location=a=b", this shows that the refusal comes before the form
    // is parsed.
    EXPECT_EQ(program().output().find("The request's form string was malformed."),
              std::string::npos);
}

TEST_F(SettingsFromCheck, ListedComputersAndThisOneMayChangeThem) {
    struct Case {
        std::string x_real_ip;  // empty: none, the loopback peer itself
        std::string stored_ip;
    };
    const Case cases[] = {
        {"192.0.2.5", "192.0.2.5"}, {"192.0.2.15", "192.0.2.15"}, {"2001:DB8:0::7", "2001:db8::7"},
        {"", "127.0.0.1"},          {"127.0.0.1", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x_real_ip);
        // The text has spaces, hence form_encode below, but no quote or backslash, so the expected
        // JSON can be joined without escaping.
        const std::string location = "set for " + c.stored_ip;
        const auto response = c.x_real_ip.empty()
                                  ? set_location(port(), location)
                                  : post_for(c.x_real_ip, "location=" + form_encode(location));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        const auto rows = stored_rows(program());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().ip, c.stored_ip);
        EXPECT_EQ(rows.back().settings, "{\"location\":\"" + location + "\"}");
    }
    EXPECT_EQ(logged_line(program(), "    settings_from:"),
              "    settings_from: 192.0.2.0/28, 2001:db8::7");
}

// The settings page stays open: it shows only the file the user chose.
TEST_F(SettingsFromCheck, TheSettingsPageStillOpensForEveryone) {
    // The same client is refused with 403 when it posts.
    const auto response =
        round_trip(port(), http_request("GET", "/", "X-Real-IP: 198.51.100.9\r\n"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->body.find("<span>Settings: "), std::string::npos);
}

TEST(SettingsFromSetting, AnEntryThatIsNoNetworkStopsTheProgram) {
    ProgramOptions options = loopback_options();
    options.env.emplace_back("OXU_PYREL_SETTINGS_FROM", "[\"192.168.1.20/24\"]");
    Program program(options);
    const auto shown = wait_for_error_box(program, web::kConfigurationErrorTitle);
    ASSERT_TRUE(shown) << program.output();
    EXPECT_NE(shown->find("OXU_PYREL_SETTINGS_FROM"), std::string::npos) << *shown;
    EXPECT_EQ(program.wait_for_exit(), 1) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("OXU_PYREL_SETTINGS_FROM"), std::string::npos) << output;
    EXPECT_NE(output.find("\"192.168.1.0/24\""), std::string::npos) << output;
    EXPECT_EQ(output.find("Serving at"), std::string::npos) << output;
}

}  // namespace
}  // namespace oxu::test
