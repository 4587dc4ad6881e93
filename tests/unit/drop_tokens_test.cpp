// The one-time tokens of the text drop's "Write" button, and the page that hands them out.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "web/routes/drop_confirm.h"
#include "web/routes/drop_tokens.h"

namespace oxu::web {
namespace {

using namespace std::chrono_literals;

TEST(DropTokens, ATokenWritesItsOwnDropOnceAndOnlyWhileFresh) {
    DropTokens tokens;
    const DropTokens::Clock::time_point start{};
    const std::string first = tokens.issue("name=first", start).value();
    const std::string second = tokens.issue("name=second", start).value();
    EXPECT_EQ(first.size(), DropTokens::kTextLength);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, second);

    EXPECT_EQ(tokens.redeem(second, start + 1s), "name=second");
    EXPECT_EQ(tokens.redeem(second, start + 1s), std::nullopt) << "used up";
    EXPECT_EQ(tokens.redeem(first.substr(0, 31), start), std::nullopt);
    EXPECT_EQ(tokens.redeem(first + "0", start), std::nullopt);
    EXPECT_EQ(tokens.redeem("", start), std::nullopt);
    EXPECT_EQ(tokens.redeem(first, start + DropTokens::kLifetime + 1s), std::nullopt) << "expired";

    const std::string fresh = tokens.issue("name=fresh", start).value();
    EXPECT_EQ(tokens.redeem(fresh, start + DropTokens::kLifetime), "name=fresh");
}

TEST(DropTokens, TheStoreKeepsTheNewestTokensWithinItsBound) {
    DropTokens tokens;
    const DropTokens::Clock::time_point now{};
    const std::string oldest = tokens.issue("name=0", now).value();
    const std::string second = tokens.issue("name=1", now).value();
    std::set<std::string> seen = {oldest, second};
    std::string newest;
    for (std::size_t i = 2; i <= DropTokens::kCapacity; ++i) {
        newest = tokens.issue("name=" + std::to_string(i), now).value();
        seen.insert(newest);
    }
    EXPECT_EQ(seen.size(), DropTokens::kCapacity + 1) << "every token differs";
    EXPECT_EQ(tokens.redeem(oldest, now), std::nullopt) << "pushed out by the newest";
    EXPECT_EQ(tokens.redeem(second, now), "name=1");
    EXPECT_EQ(tokens.redeem(newest, now), "name=" + std::to_string(DropTokens::kCapacity));
}

TEST(DropConfirmPage, ShowsTheTextAndTargetEscapedWithOneButton) {
    const std::string page =
        drop_confirm_page("<b>\"hi\" & bye</b>", "C:\\stream\\<now>.txt", "00ff");
    EXPECT_NE(page.find("<title>Write this text?</title>"), std::string::npos);
    EXPECT_NE(page.find("<pre>&lt;b&gt;&quot;hi&quot; &amp; bye&lt;/b&gt;</pre>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<code>C:\\stream\\&lt;now&gt;.txt</code>"), std::string::npos) << page;
    EXPECT_NE(page.find("<form method=\"post\" action=\"yo\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"token\" value=\"00ff\">"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<button type=\"submit\">Write</button>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace oxu::web
