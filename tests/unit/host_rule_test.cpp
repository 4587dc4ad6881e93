// The Host rule: which names lead to this computer for whom, and what a request under each may
// reach, for the header sets that browsers, devices and scripts send.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/guards/host_rule.h"

namespace oxu::web {
namespace {

using Headers = std::vector<std::pair<std::string_view, std::string_view>>;

// Builds a GET request with just these headers. The version keeps its default, which matters to
// the cases without a Host header, where a version of 10 can change the outcome.
RequestView with_headers(const Headers& headers, std::string_view path = "/") {
    RequestView view;
    view.method = "GET";
    view.path = path;
    view.headers = headers;
    return view;
}

TEST(HostRule, NamesAreClassedByWhoCouldPointThemHere) {
    // Capitals and a final dot are put on the policy's side as well as in the rows, so matching
    // must ignore both on either side: "Printer.Lan." has to admit "printer.lan" and
    // "Printer.LAN." alike.
    const HostPolicy policy{"Desk-7", {"oxu.example", "Printer.Lan."}};
    // Shows what the policy adds: without it, "desk-7" is just a name without dots and drops to
    // local_network, while "oxu.example" drops to foreign. Loopback addresses and localhost keep
    // their class.
    const HostPolicy nameless{std::nullopt, {}};
    constexpr HostClass own = HostClass::this_computer;
    constexpr HostClass local = HostClass::local_network;
    constexpr HostClass foreign = HostClass::foreign;
    struct Case {
        std::string name;
        bool ip_literal;
        HostClass with_policy;
        HostClass without_own_name;
    };
    // A local suffix counts at the end of a name and after a label that is not empty:
    // "obs.home.arpa" is local, but "home.arpa", ".lan", "pc..lan" and "lan.evil.example" are
    // foreign. "evil-lan" is local for another reason, that it has no dot. A listed name does not
    // bring its subdomains along, so "sub.oxu.example" stays foreign.
    const Case cases[] = {
        {"127.0.0.1", true, own, own},
        {"::1", true, own, own},
        {"192.168.1.20", true, own, own},
        {"localhost", false, own, own},
        {"LOCALHOST.", false, own, own},
        {"desk-7", false, own, local},
        {"DESK-7.local", false, own, local},
        {"desk-7.local.", false, own, local},
        {"desk-7.example", false, foreign, foreign},
        {"desk-77", false, local, local},
        {"printer.", false, local, local},
        {"oxu.example", false, own, foreign},
        {"OXU.EXAMPLE.", false, own, foreign},
        {"printer.lan", false, own, local},  // listed in allowed_hosts
        {"Printer.LAN.", false, own, local},
        {"obs.home.arpa", false, local, local},
        {"studio.internal", false, local, local},
        {"pc.local", false, local, local},
        {"lan", false, local, local},
        {".lan", false, foreign, foreign},
        {"pc..lan", false, foreign, foreign},
        {"home.arpa", false, foreign, foreign},
        {"lan.evil.example", false, foreign, foreign},
        {"evil-lan", false, local, local},
        {"0.0.0.0", true, foreign, foreign},
        {"0.1.2.3", true, foreign, foreign},
        {"::", true, foreign, foreign},
        {"::ffff:127.0.0.1", true, foreign, foreign},
        {"::FFFF:7f00:1", true, foreign, foreign},
        {"::127.0.0.1", true, foreign, foreign},
        {"::ffff:0:127.0.0.1", true, own, own},  // IPv4-translated, no browser's shortcut
        {"sub.oxu.example", false, foreign, foreign},
        {"localhost.evil.example", false, foreign, foreign},
        {"evil.example", false, foreign, foreign},
        {"127.0.0.1.nip.io", false, foreign, foreign},
        {".", false, foreign, foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_host(c.name, c.ip_literal, policy), c.with_policy);
        EXPECT_EQ(classify_host(c.name, c.ip_literal, nameless), c.without_own_name);
    }
}

// The header sets of each client, as logged from the attack run and from the clients themselves.
const Headers kChromium = {
    {"User-Agent",
     "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/156.0.0.0 Safari/537.36"},
    {"Accept", "*/*"},
    {"Accept-Encoding", "gzip, deflate"},
    {"Accept-Language", "en-US,en;q=0.9"}};
// Like kChromium, this set has no Sec-Fetch header, so a browser must be recognised from what
// remains, whether it loads a page or fetches from a script.
const Headers kChromiumNavigation = {
    {"Upgrade-Insecure-Requests", "1"},
    {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Chrome/156.0.0.0 Safari/537.36"},
    {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
    {"Accept-Language", "en-US,en;q=0.9"}};
// The Referer must not change the outcome: this client is held to the same answers as the browsers
// that send none.
const Headers kFirefoxWithReferer = {{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:128.0)"},
                                     {"Accept", "*/*"},
                                     {"Accept-Language", "en-US,en;q=0.5"},
                                     {"Referer", "http://printer.local:8000/"}};
// Its User-Agent also starts with "Mozilla/5.0", yet it counts as no browser, so that prefix alone
// must not decide. Unlike the browser sets, it has no Accept-Language.
const Headers kPowerShell = {{"User-Agent",
                              "Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.19045; en-US) "
                              "PowerShell/7.4.1"}};
const Headers kCurl = {{"User-Agent", "curl/7.88.1"}, {"Accept", "*/*"}};
// The counterpart to PowerShell: it has an accept-language and even a sec-fetch-mode, but no
// browser's User-Agent, and must still pass as a script.
const Headers kNodeFetch = {{"accept", "*/*"},
                            {"accept-language", "*"},
                            {"sec-fetch-mode", "cors"},
                            {"user-agent", "node"},
                            {"accept-encoding", "gzip, deflate"}};
// Has no User-Agent at all, which must not count as a browser.
const Headers kNodeHttp = {{"Connection", "keep-alive"}};
const Headers kPython = {{"User-Agent", "python-requests/2.31.0"},
                         {"Accept-Encoding", "gzip, deflate"},
                         {"Accept", "*/*"},
                         {"Connection", "keep-alive"}};

// Every client's headers are tried under every name and for both uses. Whether the settings are
// served depends on the name alone, while a drop under a local network name also depends on the
// client, hence the two drop columns below.
TEST(HostRule, LocalNamesServeDevicesDropsOnlyAndThisComputersNamesServeAll) {
    const HostPolicy policy{"desk", {"studio.example"}};
    struct Client {
        std::string name;
        Headers headers;
        bool browser;
    };
    const std::vector<Client> clients = {
        {"Chromium without fetch metadata", kChromium, true},
        {"Chromium's navigation", kChromiumNavigation, true},
        {"a browser's load with a Referer", kFirefoxWithReferer, true},
        {"PowerShell", kPowerShell, false},
        {"curl", kCurl, false},
        {"Node's fetch", kNodeFetch, false},
        {"Node's http", kNodeHttp, false},
        {"Python", kPython, false},
    };
    struct Name {
        std::string host;
        bool settings;
        bool device_drop;
        bool browser_drop;
    };
    // Most hosts carry a port, which must be taken off before the name is judged: "desk:8000" has
    // to equal the policy's "desk". "studio.example" and "attacker.example:8000" are both public
    // names, and differ in that the first is in the policy's list.
    const std::vector<Name> names = {
        {"192.168.1.20:8000", true, true, true},
        {"localhost:8000", true, true, true},
        {"desk:8000", true, true, true},
        {"desk.local:8000", true, true, true},
        {"studio.example", true, true, true},
        // Names that any device on the network can answer for, and so point here.
        {"x.local:8000", false, true, false},
        {"printer", false, true, false},
        {"obs.home.arpa", false, true, false},
        {"nas.lan", false, true, false},
        {"box.internal", false, true, false},
        {"attacker.example:8000", false, false, false},
        {"0.0.0.0:8000", false, false, false},
    };
    for (const Client& client : clients) {
        for (const Name& name : names) {
            SCOPED_TRACE(client.name + " to " + name.host);
            // A copy for each name, because Host headers added to the shared set would pile up,
            // and a request with two is refused whatever they say.
            Headers headers = client.headers;
            headers.emplace_back("Host", name.host);
            const RequestView request = with_headers(headers);
            // host_refusal returns the warning to log, or nothing when the request may be served,
            // hence the negation.
            EXPECT_EQ(!host_refusal(request, policy, HostUse::settings), name.settings);
            EXPECT_EQ(!host_refusal(request, policy, HostUse::drop),
                      client.browser ? name.browser_drop : name.device_drop);
        }
    }
    // Of kChromium, this takes the User-Agent and the Accept-Language by position, so the order of
    // that list matters here.
    const RequestView rebound =
        with_headers({{"Host", "x.local:8000"}, kChromium[0], kChromium[3]}, "/");
    // The text is compared whole. It names 'x.local' without the port, in the form that can go
    // into `allowed_hosts`.
    EXPECT_EQ(host_refusal(rebound, policy, HostUse::settings),
              "Host 'x.local' is a local network name that another device could claim: devices "
              "may drop text under it, browsers and the settings may not; add it to "
              "`allowed_hosts` to serve it.");
}

TEST(HostRule, RefusalsOfHostHeaders) {
    const HostPolicy policy{"desk", {}};
    struct Case {
        std::string name;
        Headers headers;
        std::optional<std::string> warning_holds;  // nothing: served
    };
    // Two Host headers are refused even when they agree on an allowed name. In the last row the
    // literal is split after \x01 because a hexadecimal escape takes in every hex digit that
    // follows: "\x01b" would be the single byte 0x1b.
    const std::vector<Case> cases = {
        {"IP literal with port", {{"Host", "127.0.0.1:8000"}}, std::nullopt},
        {"header name in any case", {{"hOST", "localhost"}}, std::nullopt},
        {"own name", {{"Host", "desk:8000"}}, std::nullopt},
        {"rebound name",
         {{"Host", "attacker.example:8000"}},
         "Host 'attacker.example' is not allowed; add it to `allowed_hosts` to serve it."},
        {"no Host header", {}, "without a Host header"},
        {"two Host headers",
         {{"Host", "localhost"}, {"Host", "attacker.example"}},
         "2 Host headers"},
        {"two allowed Host headers", {{"Host", "localhost"}, {"Host", "localhost"}}, "2 Host"},
        {"empty Host", {{"Host", ""}}, "names no host"},
        {"not a host", {{"Host", "local host"}}, "'local host' names no host"},
        {"control bytes are not logged",
         {{"Host",
           "a\x01"
           "b"}},
         "'a?b' names no host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These verdicts must be the same for both uses, as no row has a local network name other
        // than this computer's own.
        for (const HostUse use : {HostUse::settings, HostUse::drop}) {
            const std::optional<std::string> warning =
                host_refusal(with_headers(c.headers), policy, use);
            // Must stop on a mismatch: an unexpected warning would otherwise lead to reading
            // warning_holds while it is empty.
            ASSERT_EQ(warning.has_value(), c.warning_holds.has_value()) << warning.value_or("");
            if (warning) {
                EXPECT_NE(warning->find(*c.warning_holds), std::string::npos) << *warning;
            }
        }
    }
    // HTTP/1.0 lets an old device leave Host out: where the route lets that pass.
    RequestView old = with_headers({});
    // The version is the major number times ten plus the minor, so 10 is HTTP/1.0.
    old.version = 10;
    EXPECT_EQ(host_refusal(old, policy, HostUse::drop, Hostless::http10_passes), std::nullopt);
    // The same request without the Hostless argument is refused: the default does not let a
    // missing Host pass.
    EXPECT_NE(host_refusal(old, policy, HostUse::drop), std::nullopt);
    // The route's permission is not enough either; the request must be HTTP/1.0 as well.
    EXPECT_NE(host_refusal(with_headers({}), policy, HostUse::drop, Hostless::http10_passes),
              std::nullopt);
    // The exception covers a missing Host. One that is present is judged as usual, or a rebound
    // name could get in by claiming the old version.
    RequestView old_rebound = with_headers({{"Host", "attacker.example"}});
    old_rebound.version = 10;
    EXPECT_NE(host_refusal(old_rebound, policy, HostUse::drop, Hostless::http10_passes),
              std::nullopt);

    // The name is 5008 bytes long, so a warning under 400 bytes shows that it was shortened before
    // it went into the message.
    const std::string long_name = std::string(5000, 'a') + ".example";
    const auto warning = host_refusal(with_headers({{"Host", long_name}}), policy, HostUse::drop);
    ASSERT_TRUE(warning);
    EXPECT_LT(warning->size(), 400u) << "a long header is cut in the log";
}

}  // namespace
}  // namespace oxu::web
