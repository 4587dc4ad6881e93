/*
 * Builds the overlay page from the request's query. Each known item is decoded, checked and stored
 * in a style that otherwise keeps its defaults, and the style's values are then written between
 * fixed pieces of HTML, CSS and script. They are written without escaping, so the checks here are
 * what keeps a query from adding CSS or markup of its own. The finished page opens the event
 * stream itself and shows each text that arrives.
 */
#include "web/routes/overlay_page.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"
#include "web/http/form_items.h"
#include "web/routes/form_value.h"

namespace oxu::web {

namespace {

// The colour keywords of CSS, lower case and sorted, so that a name is found by binary search.
constexpr std::array<std::string_view, 148> kColourNames = {
    "aliceblue",
    "antiquewhite",
    "aqua",
    "aquamarine",
    "azure",
    "beige",
    "bisque",
    "black",
    "blanchedalmond",
    "blue",
    "blueviolet",
    "brown",
    "burlywood",
    "cadetblue",
    "chartreuse",
    "chocolate",
    "coral",
    "cornflowerblue",
    "cornsilk",
    "crimson",
    "cyan",
    "darkblue",
    "darkcyan",
    "darkgoldenrod",
    "darkgray",
    "darkgreen",
    "darkgrey",
    "darkkhaki",
    "darkmagenta",
    "darkolivegreen",
    "darkorange",
    "darkorchid",
    "darkred",
    "darksalmon",
    "darkseagreen",
    "darkslateblue",
    "darkslategray",
    "darkslategrey",
    "darkturquoise",
    "darkviolet",
    "deeppink",
    "deepskyblue",
    "dimgray",
    "dimgrey",
    "dodgerblue",
    "firebrick",
    "floralwhite",
    "forestgreen",
    "fuchsia",
    "gainsboro",
    "ghostwhite",
    "gold",
    "goldenrod",
    "gray",
    "green",
    "greenyellow",
    "grey",
    "honeydew",
    "hotpink",
    "indianred",
    "indigo",
    "ivory",
    "khaki",
    "lavender",
    "lavenderblush",
    "lawngreen",
    "lemonchiffon",
    "lightblue",
    "lightcoral",
    "lightcyan",
    "lightgoldenrodyellow",
    "lightgray",
    "lightgreen",
    "lightgrey",
    "lightpink",
    "lightsalmon",
    "lightseagreen",
    "lightskyblue",
    "lightslategray",
    "lightslategrey",
    "lightsteelblue",
    "lightyellow",
    "lime",
    "limegreen",
    "linen",
    "magenta",
    "maroon",
    "mediumaquamarine",
    "mediumblue",
    "mediumorchid",
    "mediumpurple",
    "mediumseagreen",
    "mediumslateblue",
    "mediumspringgreen",
    "mediumturquoise",
    "mediumvioletred",
    "midnightblue",
    "mintcream",
    "mistyrose",
    "moccasin",
    "navajowhite",
    "navy",
    "oldlace",
    "olive",
    "olivedrab",
    "orange",
    "orangered",
    "orchid",
    "palegoldenrod",
    "palegreen",
    "paleturquoise",
    "palevioletred",
    "papayawhip",
    "peachpuff",
    "peru",
    "pink",
    "plum",
    "powderblue",
    "purple",
    "rebeccapurple",
    "red",
    "rosybrown",
    "royalblue",
    "saddlebrown",
    "salmon",
    "sandybrown",
    "seagreen",
    "seashell",
    "sienna",
    "silver",
    "skyblue",
    "slateblue",
    "slategray",
    "slategrey",
    "snow",
    "springgreen",
    "steelblue",
    "tan",
    "teal",
    "thistle",
    "tomato",
    "turquoise",
    "violet",
    "wheat",
    "white",
    "whitesmoke",
    "yellow",
    "yellowgreen",
};

// These three tests compare ASCII ranges directly, so they do not depend on the locale, and bytes
// above 127 fail them whether char is signed or not.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decimal digits (at most five, so no overflow) naming a number from `low` to `high`.
std::optional<unsigned> number_within(std::string_view text, unsigned low, unsigned high) {
    // The empty test is needed because all_of is true for no characters. A sign, a space or a
    // decimal point is refused; leading zeros count towards the five, so "00042" is 42 and
    // "000042" is refused.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), is_digit))
        return std::nullopt;
    unsigned value = 0;
    for (char c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Accepts a "#" with three or six hex digits, or a colour keyword; other CSS forms such as
// "rgb(...)" give nothing. The result goes into the style sheet as it is, so a looser rule here
// would let a query write CSS.
std::optional<std::string> checked_colour(std::string_view text) {
    if (text.starts_with('#')) {
        const std::string_view digits = text.substr(1);
        // "#fff" and "#1A2B3C" pass with their case kept; "#ffff" and a lone "#" do not.
        if ((digits.size() == 3 || digits.size() == 6) &&
            std::all_of(digits.begin(), digits.end(), is_hex))
            return std::string(text);
        return std::nullopt;
    }
    // The table is in lower case, so "DarkRed" is looked up, and returned, as "darkred".
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return ascii_lower(c); });
    // The search needs the table sorted, so a new name must go in its alphabetical place and the
    // array's size must grow with it. A size larger than the number of names would leave empty
    // entries at the end, which break the order.
    if (std::binary_search(kColourNames.begin(), kColourNames.end(), lower))
        return lower;
    return std::nullopt;
}

// The name is later put between double quotes in the CSS. The characters allowed here include no
// quote, backslash, line break or "<", so it can end neither the quoted string nor the style
// element. "Open Sans" passes; "Arial, serif" is refused for its comma.
std::optional<std::string> checked_font(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    const bool allowed = std::all_of(text.begin(), text.end(), [](char c) {
        return is_letter(c) || is_digit(c) || c == ' ' || c == '-';
    });
    // A name of only spaces and hyphens passes the first test, so at least one letter or digit is
    // asked for as well.
    const bool named =
        std::any_of(text.begin(), text.end(), [](char c) { return is_letter(c) || is_digit(c); });
    if (!allowed || !named)
        return std::nullopt;
    return std::string(text);
}

// The page's pieces around the values of the style. Clients rely on the element id "text" and
// on the page being usable without anything from elsewhere (docs/compatibility.md).
constexpr std::string_view kPageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"referrer\" content=\"no-referrer\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>oxu_pyrel overlay</title>\n"
    "<style>\n"
    "html, body { margin: 0; padding: 0; background: transparent; overflow: hidden; }\n"
    "#text {\n"
    "  box-sizing: border-box;\n"
    "  padding: 0.2em 0.3em;\n"
    "  font-weight: bold;\n"
    "  line-height: 1.2;\n"
    "  white-space: pre-wrap;\n"
    "  overflow-wrap: anywhere;\n"
    "  text-shadow: 0 0 0.08em #000, 0.04em 0.04em 0 #000, -0.04em 0.04em 0 #000,\n"
    "    0.04em -0.04em 0 #000, -0.04em -0.04em 0 #000, 0 0.05em 0.2em rgba(0, 0, 0, 0.6);\n";

// Closes the "#text" rule that kPageStart leaves open, so declarations from the style must come
// before it. It ends in the middle of a script statement: a number must follow, and kScriptEnd
// begins with the semicolon.
constexpr std::string_view kScriptStart =
    "}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<div id=\"text\"></div>\n"
    "<script>\n"
    "(function () {\n"
    "  \"use strict\";\n"
    "  var box = document.getElementById(\"text\");\n"
    "  var half = ";

// The text is only ever set as text, never read as markup. A new text waits while a fade is
// under way; only the latest one waiting is shown after it. The stream is opened again after
// any error, sooner at first, at most every 5 s.
constexpr std::string_view kScriptEnd =
    ";\n"
    "  var waiting = null;\n"
    "  var fading = false;\n"
    "  function show(text) {\n"
    "    if (half === 0) {\n"
    "      box.textContent = text;\n"
    "      return;\n"
    "    }\n"
    "    waiting = text;\n"
    "    if (fading) return;\n"
    "    fading = true;\n"
    "    box.style.opacity = \"0\";\n"
    "    setTimeout(function () {\n"
    "      box.textContent = waiting;\n"
    "      waiting = null;\n"
    "      box.style.opacity = \"1\";\n"
    "      setTimeout(function () {\n"
    "        fading = false;\n"
    "        if (waiting !== null) show(waiting);\n"
    "      }, half);\n"
    "    }, half);\n"
    "  }\n"
    "  var delay = 250;\n"
    "  function connect() {\n"
    "    var source = new EventSource(\"/overlay/events\");\n"
    "    source.onopen = function () { delay = 250; };\n"
    "    source.addEventListener(\"text\", function (event) { show(event.data); });\n"
    "    source.onerror = function () {\n"
    "      source.close();\n"
    "      setTimeout(connect, delay);\n"
    "      delay = Math.min(delay * 2, 5000);\n"
    "    };\n"
    "  }\n"
    "  connect();\n"
    "})();\n"
    "</script>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

// A missing, unknown or refused item changes nothing, so a bad query still gives a usable page.
// When a key is repeated the last accepted value wins: "size=40&size=abc" leaves 40.
OverlayStyle overlay_style(std::optional<std::string_view> query, QuerySplit split) {
    OverlayStyle style;
    for (const FormItem& item : query_items(query, split)) {
        // Decoding comes before the checks, so they see the very characters that will be written:
        // "%23fff" is checked as "#fff" and "Open+Sans" as "Open Sans".
        const std::string value = decode_form_value(item.value);
        if (item.key == "size") {
            // A size of 0 is refused and leaves the earlier value, while a fade of 0 is accepted
            // below and turns fading off.
            if (auto size = number_within(value, 1, 1000))
                style.size = *size;
        } else if (item.key == "color") {
            if (auto colour = checked_colour(value))
                style.color = std::move(*colour);
        } else if (item.key == "font") {
            if (auto font = checked_font(value))
                style.font = std::move(*font);
        } else if (item.key == "align") {
            // Compared exactly, so "Left" is refused.
            if (value == "left" || value == "center" || value == "right")
                style.align = value;
        } else if (item.key == "fade") {
            if (auto fade = number_within(value, 0, 10000))
                style.fade = *fade;
        }
    }
    return style;
}

// Writes the font and alignment unchecked, like the colour, so a style from anywhere but
// overlay_style must already meet the same rules.
std::string assemble_overlay_page(const OverlayStyle& style) {
    std::string page(kPageStart);
    page += "  font-family: ";
    // The chosen font goes first, and the browser falls back to the fixed list when it does not
    // have it.
    if (!style.font.empty())
        page += "\"" + style.font + "\", ";
    page += "\"Segoe UI\", Arial, Helvetica, sans-serif;\n";
    page += "  font-size: " + std::to_string(style.size) + "px;\n";
    page += "  color: " + style.color + ";\n";
    page += "  text-align: " + style.align + ";\n";
    // Half the change fades the old text out, half fades the new one in.
    const unsigned half = style.fade / 2;
    // A fade of 300 gives 150 ms each way. A fade of 0 or 1 gives a half of 0, so there is no
    // transition and the script replaces the text at once.
    if (half > 0)
        page += "  transition: opacity " + std::to_string(half) + "ms ease-in-out;\n";
    page += kScriptStart;
    // The script's timers get the same number as the CSS transition, so the text is swapped just
    // as the old one has faded out. If the two differed, the change would show or the box would
    // stay blank for longer.
    page += std::to_string(half);
    page += kScriptEnd;
    return page;
}

// `drop_text` decides only how the query is split into items; the text itself is not in this
// response but reaches the page later through its event stream.
Outcome handle_overlay_page(const RequestView& request, Log&, DropText drop_text) {
    Response page =
        html_response(assemble_overlay_page(overlay_style(request.query, query_split(drop_text))));
    // It shows only the text, so tools that compose overlays from pages may embed it.
    page.frameable = true;
    return page;
}

}  // namespace oxu::web
