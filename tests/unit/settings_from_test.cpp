// Who may change the settings: this computer (loopback, or the connection's own address) and the
// computers listed in `settings_from`, judged by the address a new row would store.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "web/guards/settings_from.h"
#include "web/http/error_page.h"

namespace oxu::web {
namespace {

// Calling value() on a text that does not parse throws, so a mistyped network fails the test
// instead of shortening the list.
std::vector<IpNetwork> networks(const std::vector<std::string>& texts) {
    std::vector<IpNetwork> out;
    for (const std::string& text : texts)
        out.push_back(parse_ip_network(text).value());
    return out;
}

TEST(SettingsFrom, OnlyThisComputerAndTheListedOnesMayChangeTheSettings) {
    const std::vector<IpNetwork> listed = networks({"192.168.1.0/24", "10.9.8.7", "fd00::/8"});
    // The peer is the far end of the connection and local is this end's address; an empty optional
    // means the address is not known or the header was not sent.
    struct Case {
        std::string name;
        std::optional<std::string> peer;
        std::optional<std::string> local;
        std::optional<std::string> x_real_ip;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"loopback", "127.0.0.1", "127.0.0.1", std::nullopt, true},
        {"anywhere in 127/8", "127.3.2.1", "127.0.0.1", std::nullopt, true},
        {"IPv6 loopback", "::1", "::1", std::nullopt, true},
        {"the page opened by the computer's own address", "172.16.5.5", "172.16.5.5", std::nullopt,
         true},
        {"own IPv6 address", "2001:db8::5", "2001:db8::5", std::nullopt, true},
        {"another computer", "172.16.5.6", "172.16.5.5", std::nullopt, false},
        {"another computer, local address unknown", "172.16.5.6", std::nullopt, std::nullopt,
         false},
        {"in a listed network", "192.168.1.77", "192.168.1.2", std::nullopt, true},
        {"a listed address", "10.9.8.7", "10.9.8.1", std::nullopt, true},
        {"next to a listed address", "10.9.8.6", "10.9.8.1", std::nullopt, false},
        {"in a listed IPv6 network", "fd12::9", "fd12::1", std::nullopt, true},
        {"outside the IPv6 network", "fe80::9", "fe80::1", std::nullopt, false},
        {"a proxy on loopback, for a listed client", "127.0.0.1", "127.0.0.1", "192.168.1.9", true},
        {"a proxy on loopback, for another client", "127.0.0.1", "127.0.0.1", "172.16.5.6", false},
        {"a proxy on loopback, for the proxy's own computer", "127.0.0.1", "127.0.0.1", "127.0.0.1",
         true},
        {"X-Real-IP from another computer counts for nothing", "172.16.5.6", "172.16.5.5",
         "127.0.0.1", false},
        {"an unreadable X-Real-IP leaves the loopback peer", "127.0.0.1", "127.0.0.1", "bogus",
         true},
        {"no peer", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestView request;
        request.method = "POST";
        request.path = "/";
        request.peer = c.peer;
        request.local = c.local;
        // The header is added just for the cases that name one, so the others test a request
        // without it.
        if (c.x_real_ip)
            request.headers.emplace_back("X-Real-IP", *c.x_real_ip);
        // An empty result means the change is allowed; otherwise the refusal carries the warning,
        // which is printed if the case goes wrong.
        const std::optional<Refusal> refused = settings_from_refusal(request, listed);
        EXPECT_EQ(!refused.has_value(), c.allowed) << (refused ? refused->warning : "");
    }
}

TEST(SettingsFrom, TheRefusalIsOneLogLineWithTheAddressAndAPageThatSaysHowToAllowIt) {
    const std::string peer = "172.16.5.6";
    RequestView request;
    request.method = "POST";
    request.path = "/";
    request.peer = peer;
    request.local = std::string("172.16.5.5");
    test::LogCapture logged;
    const std::optional<Failure> failure = settings_from_guard({})(request, logged.log);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 403u);
    // The whole captured text is compared, so a second line or a missing line feed fails.
    EXPECT_EQ(logged.text,
              "Warning: Settings change from 172.16.5.6 refused: only this computer and the "
              "addresses in `settings_from` may change the settings.\n");
    // The description is already HTML, with its quotes written as entities, and its line breaks
    // and indents are part of the text.
    EXPECT_EQ(failure->description,
              "The settings are changed on the computer that runs oxu_pyrel.\n"
              "                To change them from this computer (172.16.5.6) too, list its "
              "address\n"
              "                in the setting settings_from there, such as settings_from = "
              "[&quot;172.16.5.6&quot;]\n"
              "                in oxu_pyrel.toml, and start oxu_pyrel again.");
    // The page keeps the look of every error page; only its paragraph differs.
    const std::string page = error_page_body(403, failure->description);
    const std::string plain = error_page_body(403);
    const std::string standard = "The server refused to authorize the request.";
    // Everything before the first opening paragraph tag, and everything from the first closing one
    // on, must match the plain page byte for byte.
    EXPECT_EQ(page.substr(0, page.find("<p>")), plain.substr(0, plain.find("<p>")));
    EXPECT_EQ(page.substr(page.find("</p>")), plain.substr(plain.find("</p>")));
    // The description takes the place of the standard sentence and is not added to it.
    EXPECT_EQ(page.find(standard), std::string::npos);
    // An IPv4 loopback address written in its IPv6-mapped form still counts as this computer. Two
    // equal texts that are not addresses do not, so a peer of "N/A" gains nothing by matching a
    // local "N/A".
    EXPECT_TRUE(is_this_computer("::ffff:127.0.0.1", std::nullopt));
    EXPECT_FALSE(is_this_computer("N/A", std::string("N/A")));
}

}  // namespace
}  // namespace oxu::web
