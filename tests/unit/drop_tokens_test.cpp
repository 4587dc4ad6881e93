// The one-time tokens of the text drop's "Write" button, the keyed hash they are made with, and
// the pages around the button.
#include <gtest/gtest.h>

#include <string>

#include "web/routes/drop_confirm.h"
#include "web/routes/drop_tokens.h"
#include "web/routes/keyed_hash.h"
#include "web/routes/visible_text.h"

namespace oxu::web {
namespace {

using namespace std::chrono_literals;
using Check = DropTokens::Check;

TEST(KeyedHash, MatchesTheReferenceVectors) {
    HashKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    std::string message;
    for (char c = 0; c < 15; ++c)
        message.push_back(c);
    EXPECT_EQ(siphash24(key, ""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash24(key, message), 0xa129ca6149be45e5ULL);
}

TEST(DropTokens, ATokenWritesItsOwnDropToItsOwnLocationOnceAndOnlyWhileFresh) {
    const DropTokens::Clock::time_point start{};
    DropTokens tokens(start);
    const DropTokens::Issued first = tokens.issue("name=first", "C:\\a.txt", start + 1s).value();
    const DropTokens::Issued second = tokens.issue("name=second", "C:\\a.txt", start + 1s).value();
    EXPECT_EQ(first.token.size(), DropTokens::kTextLength);
    EXPECT_EQ(first.token.find_first_not_of("0123456789abcdef"), std::string::npos) << first.token;
    EXPECT_EQ(first.issued, "0000000001");
    EXPECT_NE(first.token, second.token);

    struct Case {
        std::string name;
        std::string token;
        std::string issued;
        std::string drop;
        std::string location;
        Check check;
    };
    const std::vector<Case> cases = {
        {"as handed out", first.token, first.issued, "name=first", "C:\\a.txt", Check::good},
        {"another drop", first.token, first.issued, "name=second", "C:\\a.txt", Check::unknown},
        {"another location", first.token, first.issued, "name=first", "C:\\b.txt", Check::unknown},
        {"another time", first.token, "0000000000", "name=first", "C:\\a.txt", Check::unknown},
        {"a time that is no number", first.token, "1", "name=first", "C:\\a.txt", Check::unknown},
        {"cut short", first.token.substr(0, 31), first.issued, "name=first", "C:\\a.txt",
         Check::unknown},
        {"one digit more", first.token + "0", first.issued, "name=first", "C:\\a.txt",
         Check::unknown},
        {"none", "", first.issued, "name=first", "C:\\a.txt", Check::unknown},
        {"parts moved between drop and location", first.token, first.issued, "name=firstC",
         ":\\a.txt", Check::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokens.check(c.token, c.issued, c.drop, c.location, start + 2s), c.check);
    }

    EXPECT_EQ(tokens.use(second.token, second.issued, "name=second", "C:\\a.txt", start + 2s),
              Check::good);
    EXPECT_EQ(tokens.use(second.token, second.issued, "name=second", "C:\\a.txt", start + 3s),
              Check::used);
    EXPECT_EQ(tokens.check(first.token, first.issued, "name=first", "C:\\a.txt",
                           start + 1s + DropTokens::kLifetime),
              Check::good);
    EXPECT_EQ(tokens.use(first.token, first.issued, "name=first", "C:\\a.txt",
                         start + 2s + DropTokens::kLifetime),
              Check::expired);

    // A program started again makes other tokens: the old ones are unknown to it.
    DropTokens restarted(start);
    EXPECT_EQ(restarted.check(first.token, first.issued, "name=first", "C:\\a.txt", start + 2s),
              Check::unknown);
}

// Handing out a token keeps nothing: however many pages others ask for, the user's own page
// stays good.
TEST(DropTokens, PagesAskedForByOthersCannotCrowdOutTheUsersToken) {
    const DropTokens::Clock::time_point start{};
    DropTokens tokens(start);
    const DropTokens::Issued mine = tokens.issue("name=mine", "/t.txt", start).value();
    for (int i = 0; i < 100000; ++i)
        ASSERT_TRUE(tokens.issue("name=" + std::to_string(i), "/t.txt", start + 1s));
    EXPECT_EQ(tokens.use(mine.token, mine.issued, "name=mine", "/t.txt", start + 2s), Check::good);
}

TEST(VisibleText, NothingOfATextHides) {
    struct Case {
        std::string name;
        std::string text;
        std::string html;
        std::string size;
    };
    const std::string mark = "<span class=\"mark\">";
    const std::string end = "</span>";
    const std::vector<Case> cases = {
        {"plain words", "Now playing: a & b", "Now playing: a &amp; b", "18 characters in 1 line"},
        {"one character", "x", "x", "1 character in 1 line"},
        {"empty", "", "", "0 characters in 1 line"},
        {"markup", "<b>\"hi\"</b>", "&lt;b&gt;&quot;hi&quot;&lt;/b&gt;", "11 characters in 1 line"},
        {"a run of spaces", "a  b", "a" + mark + "·" + end + mark + "·" + end + "b",
         "4 characters in 1 line"},
        {"spaces at the ends", " a ", mark + "·" + end + "a" + mark + "·" + end,
         "3 characters in 1 line"},
        {"line feeds and CR LF", "a\nb\r\nc\rd",
         "a" + mark + "↵" + end + "\nb" + mark + "␍" + end + mark + "↵" + end + "\nc" + mark + "␍" +
             end + "\nd",
         "8 characters in 4 lines"},
        {"a space before a line break", "a \nb", "a" + mark + "·" + end + mark + "↵" + end + "\nb",
         "4 characters in 2 lines"},
        {"tab, escape and DEL", "a\tb\x1b[2K\x7f",
         "a" + mark + "⇥" + end + "b" + mark + "␛" + end + "[2K" + mark + "␡" + end,
         "8 characters in 1 line"},
        {"NUL", std::string("a\0b", 3), "a" + mark + "␀" + end + "b", "3 characters in 1 line"},
        {"a right-to-left override", "txt.\u202Eexe", "txt." + mark + "[U+202E]" + end + "exe",
         "8 characters in 1 line"},
        {"isolates and marks", "\u2066a\u2069\u200F",
         mark + "[U+2066]" + end + "a" + mark + "[U+2069]" + end + mark + "[U+200F]" + end,
         "4 characters in 1 line"},
        {"zero-width and invisible", "a\u200Bb\uFEFF\u00AD",
         "a" + mark + "[U+200B]" + end + "b" + mark + "[U+FEFF]" + end + mark + "[U+00AD]" + end,
         "5 characters in 1 line"},
        {"C1 and line separators", "a\u0085b\u2028c",
         "a" + mark + "[U+0085]" + end + "b" + mark + "[U+2028]" + end + "c",
         "5 characters in 1 line"},
        {"other spaces", "a\u00A0b\u3000",
         "a" + mark + "[U+00A0]" + end + "b" + mark + "[U+3000]" + end, "4 characters in 1 line"},
        {"letters of other scripts stay", "é日本😀", "é日本😀", "4 characters in 1 line"},
        {"bytes that are not UTF-8", "a\xff\xc3",
         "a" + mark + "[0xFF]" + end + mark + "[0xC3]" + end, "3 characters in 1 line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_text_html(c.text), c.html);
        EXPECT_EQ(text_size(c.text), c.size);
    }
}

TEST(DropConfirmPage, ShowsTheTextWholeAndTheTargetWithAButtonArmedLater) {
    const std::string page =
        drop_confirm_page("<b>\"hi\"</b>  bye", {"main", "C:\\stream\\<now>.txt", {}, {}},
                          "name=%3Cb%3E&to=a\"b", {"00ff", "0000000042"});
    const auto holds = [&](std::string_view part) {
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    };
    holds("<title>Write this text?</title>");
    holds("white-space:pre-wrap;overflow-wrap:anywhere");
    holds(
        "<pre class=\"text\">&lt;b&gt;&quot;hi&quot;&lt;/b&gt;<span class=\"mark\">·</span>"
        "<span class=\"mark\">·</span>bye</pre>");
    holds("<p>16 characters in 1 line</p>");
    holds("<code>C:\\stream\\&lt;now&gt;.txt</code>");
    holds("<form method=\"post\" action=\"yo?name=%3Cb%3E&amp;to=a&quot;b\">");
    holds("<input type=\"hidden\" name=\"token\" value=\"00ff\">");
    holds("<input type=\"hidden\" name=\"issued\" value=\"0000000042\">");
    holds("<input type=\"hidden\" name=\"location\" value=\"C:\\stream\\&lt;now&gt;.txt\">");
    holds("<button type=\"submit\" id=\"write\" disabled>Write</button>");
    holds("setTimeout(function () { armed = true; button.disabled = false; }, 1000)");

    const std::string written = drop_written_page("a\u202Eb", {"main", "C:\\t.txt", {}, {}});
    EXPECT_NE(written.find("<h1>Written</h1>"), std::string::npos) << written;
    EXPECT_NE(written.find("a<span class=\"mark\">[U+202E]</span>b"), std::string::npos) << written;
    EXPECT_NE(written.find("<code>C:\\t.txt</code>"), std::string::npos) << written;
    EXPECT_NE(written.find("<a href=\"/targets\">"), std::string::npos) << written;
    EXPECT_EQ(written.find("<script"), std::string::npos) << written;

    // A named target is named beside its file, on both pages.
    const std::string named = drop_confirm_page("hi", {"score-home", "C:\\s.txt", {}, {}},
                                                "name=hi&to=score-home", {"00", "0000000042"});
    EXPECT_NE(named.find("<code>C:\\s.txt</code>, the target <code>score-home</code>"),
              std::string::npos)
        << named;
    EXPECT_EQ(page.find("the target"), std::string::npos) << "the main target needs no name";
    const std::string named_written = drop_written_page("hi", {"score-home", "C:\\s.txt", {}, {}});
    EXPECT_NE(named_written.find("the target <code>score-home</code>"), std::string::npos)
        << named_written;
}

}  // namespace
}  // namespace oxu::web
