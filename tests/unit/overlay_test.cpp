// The overlay's pure parts: the event a text is sent in, the text a target's content shows, and
// the checks of the page's query parameters.
#include <string>

#include <gtest/gtest.h>

#include "targets/overlay_text.h"
#include "web/routes/overlay_feed.h"
#include "web/routes/overlay_page.h"

namespace oxu::web {
namespace {

using targets::kOverlayTextLimit;
using targets::overlay_text;

// Fixed strings go into the overlay's functions and the exact results are compared, with no
// server, browser or target file involved. The content side is checked in two separate halves,
// overlay_text for what is shown and text_event for how a text is framed as a server-sent event.
// On the page side, overlay_style turns a query into an OverlayStyle, and assemble_overlay_page
// writes such a style into the HTML. The tests share no state, so their order does not matter.
TEST(OverlayEvent, EachLineOfTheTextIsOneDataLine) {
    struct Case {
        std::string text;
        std::string event;
    };
    // In an event stream CR, LF and CRLF each end a line, so a raw break in the text would end the
    // data field early. CRLF counts once: "\r\n\r" holds two breaks and gives three empty data
    // lines. An empty text still needs its one data line, because browsers drop an event that has
    // none. They also strip one space after the colon, so " lead" goes out with two.
    const Case cases[] = {
        {"hello", "event: text\ndata: hello\n\n"},
        {"", "event: text\ndata: \n\n"},
        {"a\nb", "event: text\ndata: a\ndata: b\n\n"},
        {"a\r\nb", "event: text\ndata: a\ndata: b\n\n"},
        {"a\rb", "event: text\ndata: a\ndata: b\n\n"},
        {"a\n\nb", "event: text\ndata: a\ndata: \ndata: b\n\n"},
        {"a\n", "event: text\ndata: a\ndata: \n\n"},
        {"\r\n\r", "event: text\ndata: \ndata: \ndata: \n\n"},
        {" lead: colon", "event: text\ndata:  lead: colon\n\n"},
        {"event: fake\ndata: x", "event: text\ndata: event: fake\ndata: data: x\n\n"},
        {"<img src=x onerror=alert(1)>", "event: text\ndata: <img src=x onerror=alert(1)>\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_event(c.text), c.event);
    }
}

TEST(OverlayText, DropsTheFinalLineFeedAndCutsLongContentAtAWholeCharacter) {
    const std::string at_limit(kOverlayTextLimit, 'a');
    // "é" is two bytes: placed across the limit, it is left out whole.
    std::string across(kOverlayTextLimit - 1, 'a');
    // The character starts on the last byte allowed and ends one past it. The "rest" behind it
    // must not move up into the byte left free.
    across.append("\xC3\xA9").append("rest");
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    };
    // The final line feed does not count against the limit: at_limit + "\n" is one byte too long,
    // yet shows in full. CRLF is dropped as one line end, while a CR alone is content.
    const Case cases[] = {
        {"line feed", "text\n", "text"},
        {"CRLF", "text\r\n", "text"},
        {"only one is the drop's", "text\n\n", "text\n"},
        {"none", "text", "text"},
        {"lone CR stays", "text\r", "text\r"},
        {"empty", "", ""},
        {"at the limit", at_limit + "\n", at_limit},
        {"past the limit", at_limit + "b\n", at_limit},
        {"a character across the limit", across, std::string(kOverlayTextLimit - 1, 'a')},
        {"not UTF-8", "\xFF\xFE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay_text(c.content), c.text);
    }
}

// A refused value raises no error. The field keeps what it had, so a row that ends with 48,
// "#ffffff", "", "left" and 0 shows that none of its items was taken.
TEST(OverlayStyle, TakesOnlyValuesThatPassTheirCheck) {
    struct Case {
        std::optional<std::string> query;
        unsigned size;
        std::string color;
        std::string font;
        std::string align;
        unsigned fade;
    };
    // Values are decoded before they are checked: "%23F0a" becomes "#F0a", and "%2B5" becomes
    // "+5", which fails because a sign is no digit. The ends of the ranges are covered by 1 and
    // 1001 for size, 10000 and 10001 for fade. Colour names come out in lower case, hex colours
    // keep theirs. Characters such as "}" and ";" must be refused because the values are written
    // into the page's CSS, where they would end the declaration.
    const Case cases[] = {
        {std::nullopt, 48, "#ffffff", "", "left", 0},
        {"size=72&color=%23F0a&font=Comic+Sans+MS&align=center&fade=300", 72, "#F0a",
         "Comic Sans MS", "center", 300},
        {"size=1&color=%23123456&align=right&fade=10000", 1, "#123456", "", "right", 10000},
        {"color=RebeccaPurple&font=Noto%20Sans-2", 48, "rebeccapurple", "Noto Sans-2", "left", 0},
        // Out of range, not digits, not a colour, not a family name, not a known word.
        {"size=0&fade=10001", 48, "#ffffff", "", "left", 0},
        {"size=1001&size=%2B5&size=5px&size=&size=999999", 48, "#ffffff", "", "left", 0},
        {"color=%23ff&color=%23fffffff&color=%23ggg&color=notacolour&color=red;x", 48, "#ffffff",
         "", "left", 0},
        {"color=red%7D&color=url(x)&color=", 48, "#ffffff", "", "left", 0},
        {"font=A%22B&font=a;b&font=a%7Db&font=%3Cx%3E&font=+++&font=", 48, "#ffffff", "", "left",
         0},
        {"font=" + std::string(65, 'a'), 48, "#ffffff", "", "left", 0},
        {"align=Center&align=justify&align=", 48, "#ffffff", "", "left", 0},
        // A later valid item wins; a later invalid one leaves the earlier.
        {"size=10&size=20&size=x&color=red&color=%3C", 20, "red", "", "left", 0},
        {"SIZE=10&other=1&size", 48, "#ffffff", "", "left", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.value_or("(no query)"));
        const OverlayStyle style =
            overlay_style(c.query ? std::optional<std::string_view>(*c.query) : std::nullopt);
        EXPECT_EQ(style.size, c.size);
        EXPECT_EQ(style.color, c.color);
        EXPECT_EQ(style.font, c.font);
        EXPECT_EQ(style.align, c.align);
        EXPECT_EQ(style.fade, c.fade);
    }
}

// A value holding "=" before the style's items: taken as browsers split the query, and the
// splitting ends there in raw mode.
TEST(OverlayStyle, AnItemHoldingEqualsEndsTheSplittingOnlyInRawMode) {
    const std::string_view query = "x=a=b&size=64&color=gold";
    const OverlayStyle split = overlay_style(query, QuerySplit::first_equals);
    EXPECT_EQ(split.size, 64u);
    EXPECT_EQ(split.color, "gold");
    // The second "=" in "x=a=b" stops the reading, so size and color behind it are not reached and
    // the defaults stay.
    const OverlayStyle stopped = overlay_style(query, QuerySplit::stop_at_second_equals);
    EXPECT_EQ(stopped.size, 48u);
    EXPECT_EQ(stopped.color, "#ffffff");
}

TEST(OverlayPage, PutsTheStyleInItsPlacesAndNothingOfTheQueryElsewhere) {
    OverlayStyle style;
    style.size = 64;
    style.color = "gold";
    style.font = "Comic Sans MS";
    style.align = "center";
    // The page uses half of this value, 250, both in the CSS transition and in the script, so the
    // two places must change together.
    style.fade = 500;
    const std::string page = assemble_overlay_page(style);
    for (const char* expected :
         {"font-family: \"Comic Sans MS\", \"Segoe UI\", Arial, Helvetica, sans-serif;",
          "font-size: 64px;", "color: gold;", "text-align: center;",
          "transition: opacity 250ms ease-in-out;", "var half = 250;", "<div id=\"text\"></div>",
          "box.textContent = ", "new EventSource(\"/overlay/events\")"})
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
    // A fade of 0 leaves the transition rule out altogether, while the script still gets its
    // variable, set to 0.
    const std::string plain = assemble_overlay_page(OverlayStyle{});
    EXPECT_EQ(plain.find("transition"), std::string::npos);
    EXPECT_NE(plain.find("var half = 0;"), std::string::npos);
    // Nothing is loaded from elsewhere, and the text is never read as markup.
    for (const std::string& text : {page, plain}) {
        // These are plain substring searches, so even a comment or a namespace holding "http" in
        // the page would fail here.
        EXPECT_EQ(text.find("http"), std::string::npos);
        EXPECT_EQ(text.find("src="), std::string::npos);
        EXPECT_EQ(text.find("innerHTML"), std::string::npos);
    }
}

}  // namespace
}  // namespace oxu::web
