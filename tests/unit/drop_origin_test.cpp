// Which requests may drop text: anything that no browser sent for a page, the program's own
// pages, the user's typing, and the pages the user trusts; a browser's load that does not say
// which page sent it only with the drop key.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/log_capture.h"
#include "web/guards/drop_origin.h"

namespace oxu::web {
namespace {

using Headers = std::vector<std::pair<std::string_view, std::string_view>>;

RequestView drop_with(const Headers& headers) {
    RequestView view;
    view.method = "GET";
    view.path = "/yo";
    view.query = "name=x";
    view.headers = headers;
    return view;
}

TEST(DropOrigin, RefusesPagesOfOtherSites) {
    const DropOriginPolicy policy{{"https://dash.example", "null"}};
    struct Case {
        std::string name;
        Headers headers;
        std::optional<std::string> refusal_holds;  // nothing: allowed
    };
    const std::vector<Case> cases = {
        // Not a browser on behalf of a page: as before, whatever the host.
        {"curl", {{"Host", "127.0.0.1:8000"}}, std::nullopt},
        {"a device without Host", {}, std::nullopt},
        {"a script naming any host", {{"Host", "rebind.test:8000"}}, std::nullopt},
        // Sec-Fetch-Site decides first.
        {"typed into the address bar",
         {{"Host", "localhost:8000"}, {"Sec-Fetch-Site", "none"}},
         std::nullopt},
        {"the program's own page",
         {{"Host", "localhost:8000"}, {"Sec-Fetch-Site", "same-origin"}},
         std::nullopt},
        {"<img> on another site",
         {{"Host", "127.0.0.1:8000"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "no-cors"},
          {"Referer", "http://evil.example/page?x=1"}},
         "Sec-Fetch-Site is 'cross-site'"},
        {"a page on another port of this computer",
         {{"Host", "127.0.0.1:8000"}, {"Sec-Fetch-Site", "same-site"}},
         "Sec-Fetch-Site is 'same-site'"},
        {"two values",
         {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Site", "cross-site"}},
         "Sec-Fetch-Site is 'none', 'cross-site'"},
        {"same-origin wins over a foreign Referer",
         {{"Host", "localhost:8000"},
          {"Sec-Fetch-Site", "same-origin"},
          {"Referer", "http://evil.example/"}},
         std::nullopt},
        {"cross-site from a trusted page (fetch sends Origin)",
         {{"Host", "127.0.0.1:8000"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Origin", "https://DASH.example:443"}},
         std::nullopt},
        {"cross-site from a trusted page's Referer",
         {{"Host", "127.0.0.1:8000"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Referer", "https://dash.example/panel?a=b"}},
         std::nullopt},
        {"a trusted page's Referer does not outweigh a foreign Origin",
         {{"Host", "127.0.0.1:8000"},
          {"Sec-Fetch-Site", "cross-site"},
          {"Origin", "http://evil.example"},
          {"Referer", "https://dash.example/"}},
         "Sec-Fetch-Site is 'cross-site'"},
        {"a page opened from a file, trusted as \"null\"",
         {{"Host", "127.0.0.1:8000"}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}},
         std::nullopt},
        // Without Sec-Fetch-Site (plain http to a network address): Origin.
        {"own Origin",
         {{"Host", "10.0.0.5:8000"}, {"Origin", "http://10.0.0.5:8000"}},
         std::nullopt},
        {"foreign Origin",
         {{"Host", "10.0.0.5:8000"}, {"Origin", "http://evil.example"}},
         "Origin 'http://evil.example' is not the Host '10.0.0.5:8000'"},
        {"own host over https is another origin",
         {{"Host", "10.0.0.5:8000"}, {"Origin", "https://10.0.0.5:8000"}},
         "Origin 'https://10.0.0.5:8000'"},
        {"trusted Origin",
         {{"Host", "10.0.0.5:8000"}, {"Origin", "https://dash.example"}},
         std::nullopt},
        {"two Origins",
         {{"Host", "10.0.0.5:8000"},
          {"Origin", "https://dash.example"},
          {"Origin", "https://dash.example"}},
         "Origin"},
        // Without both: Referer.
        {"own Referer",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "http://10.0.0.5:8000/"}},
         std::nullopt},
        {"foreign Referer shows its origin only",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "http://evil.example/a/b?key=secret#f"}},
         "the Referer's origin 'http://evil.example' is not the Host '10.0.0.5:8000'"},
        {"Referer on another port",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "http://10.0.0.5:8001/"}},
         "'http://10.0.0.5:8001'"},
        {"Referer that is no URL",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "about:blank"}},
         "origin '(none)'"},
        {"Referer with user information",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "http://10.0.0.5:8000@evil.example/"}},
         "origin '(none)'"},
        {"trusted Referer",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "https://dash.example/x"}},
         std::nullopt},
        {"a trusted \"null\" is no Referer",
         {{"Host", "10.0.0.5:8000"}, {"Referer", "null"}},
         "origin '(none)'"},
        {"own page under an allowed name",
         {{"Host", "oxu.example:8000"}, {"Origin", "http://oxu.example:8000"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> refused =
            drop_origin_refusal(drop_with(c.headers), policy);
        ASSERT_EQ(refused.has_value(), c.refusal_holds.has_value()) << refused.value_or("");
        if (refused) {
            EXPECT_NE(refused->find(*c.refusal_holds), std::string::npos) << *refused;
            EXPECT_EQ(refused->find("secret"), std::string::npos) << *refused;
        }
    }
}

TEST(DropOrigin, WithoutTrustedOriginsNoOtherPageGetsThrough) {
    const DropOriginPolicy policy{{}};
    const Headers refused[] = {
        {{"Host", "127.0.0.1:8000"}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}},
        {{"Host", "10.0.0.5:8000"}, {"Origin", "null"}},
        {{"Host", "10.0.0.5:8000"}, {"Origin", "https://dash.example"}},
    };
    for (const Headers& headers : refused) {
        EXPECT_TRUE(drop_origin_refusal(drop_with(headers), policy));
    }
}

TEST(DropOrigin, OriginsCompareAsOrigins) {
    const std::vector<std::string> allowed = {"https://dash.example", "http://10.0.0.9:8080",
                                              "null"};
    EXPECT_TRUE(is_allowed_origin("https://dash.example:443", allowed));
    EXPECT_TRUE(is_allowed_origin("HTTPS://Dash.Example", allowed));
    EXPECT_TRUE(is_allowed_origin("http://10.0.0.9:8080", allowed));
    EXPECT_TRUE(is_allowed_origin("null", allowed));
    EXPECT_FALSE(is_allowed_origin("http://dash.example", allowed));
    EXPECT_FALSE(is_allowed_origin("https://dash.example:8443", allowed));
    EXPECT_FALSE(is_allowed_origin("https://sub.dash.example", allowed));
    EXPECT_FALSE(is_allowed_origin("http://10.0.0.9", allowed));
    EXPECT_FALSE(is_allowed_origin("Null", allowed));
    EXPECT_FALSE(is_allowed_origin("null", {"https://dash.example"}));

    EXPECT_EQ(referer_origin("http://10.0.0.5:8000/a?b#c"), "http://10.0.0.5:8000");
    EXPECT_EQ(referer_origin("https://dash.example?x"), "https://dash.example");
    EXPECT_EQ(referer_origin("http://[::1]:8000/"), "http://[::1]:8000");
    EXPECT_EQ(referer_origin("file:///home/user/page.html"), std::nullopt);
    EXPECT_EQ(referer_origin("/relative"), std::nullopt);
}

TEST(DropOrigin, TheGuardLogsOneLineAndRefusesWith403) {
    test::LogCapture logged;
    const Guard guard = drop_origin_guard({{}});
    const std::optional<Failure> failure = guard(
        drop_with({{"Host", "127.0.0.1:8000"}, {"Sec-Fetch-Site", "cross-site"}}), logged.log);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 403u);
    EXPECT_EQ(failure->description, "");
    EXPECT_EQ(logged.text,
              "Warning: Text drop from a page of another site refused: Sec-Fetch-Site is "
              "'cross-site'; add the page's origin to `allowed_origins` to let it drop text.\n");
}

TEST(DropOrigin, ABrowsersLoadWithoutFetchMetadataNeedsTheDropKey) {
    const DropOriginPolicy policy{{"https://dash.example"}};
    constexpr std::string_view kChromium =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/156.0.0.0 Safari/537.36";
    const Headers browser = {{"Host", "192.168.1.20:8000"},
                             {"User-Agent", kChromium},
                             {"Accept", "*/*"},
                             {"Accept-Language", "en-US,en;q=0.9"}};
    const auto with = [&](Headers extra, Headers base) {
        base.insert(base.end(), extra.begin(), extra.end());
        return base;
    };
    struct Case {
        std::string name;
        Headers headers;
        std::string query;
        std::string drop_key;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a page's fetch, script or media", browser, "name=x", "", true},
        {"with a drop key set and not given", browser, "name=x", "k-1", true},
        {"with another key", browser, "name=x&key=k-2", "k-1", true},
        {"with the drop key", browser, "name=x&key=k-1", "k-1", false},
        {"from a trusted page", with({{"Origin", "https://dash.example"}}, browser), "name=x", "",
         false},
        {"from a page that is not trusted", with({{"Origin", "https://evil.example"}}, browser),
         "name=x", "", true},
        {"a navigation asks instead", with({{"Upgrade-Insecure-Requests", "1"}}, browser), "name=x",
         "", false},
        {"a page's fetch with fetch metadata",
         with({{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"}}, browser), "name=x",
         "", false},
        {"PowerShell",
         {{"Host", "192.168.1.20:8000"},
          {"User-Agent",
           "Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.19045; en-US) "
           "PowerShell/7.4.1"}},
         "name=x",
         "",
         false},
        {"curl",
         {{"Host", "192.168.1.20:8000"}, {"User-Agent", "curl/7.88.1"}},
         "name=x",
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestView request = drop_with(c.headers);
        request.query = c.query;
        request.peer = "192.168.1.30";
        const std::optional<Refusal> refused =
            unmarked_browser_refusal(request, policy, c.drop_key, QuerySplit::first_equals);
        EXPECT_EQ(refused.has_value(), c.refused);
    }

    test::LogCapture logged;
    RequestView request = drop_with(browser);
    request.peer = "192.168.1.30";
    const std::optional<Failure> failure =
        unmarked_browser_guard(policy, "", QuerySplit::first_equals)(request, logged.log);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 403u);
    EXPECT_NE(failure->description.find("drop_key"), std::string::npos) << failure->description;
    EXPECT_NE(failure->description.find("curl"), std::string::npos) << failure->description;
    EXPECT_EQ(logged.text,
              "Warning: Text drop from 192.168.1.30 refused: a browser sent it without fetch "
              "metadata, so any page could have; a browser's request needs the drop key "
              "(`drop_key`).\n");
}

}  // namespace
}  // namespace oxu::web
