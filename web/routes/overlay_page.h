// GET /overlay: a page for a video mixer's browser source that shows the target's text live,
// over a transparent background, styled by a few checked query parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http/form_items.h"
#include "web/http/handler.h"
#include "web/http/server_config.h"

namespace oxu::web {

// The look the query asks for; each item that is absent or invalid leaves the default.
struct OverlayStyle {
    unsigned size = 48;             // "size": font size in px, 1 to 1000
    std::string color = "#ffffff";  // "color": #rgb, #rrggbb or a CSS colour name
    std::string font;               // "font": a family name tried before the defaults
    std::string align = "left";     // "align": left, center or right
    unsigned fade = 0;              // "fade": ms of the change between texts, 0 to 10000
};

// The style for `query`, its items split `split` and decoded as a form's ("+" and "%XX"). An item
// is taken only when its whole value passes its check: size and fade decimal digits within range;
// color "#" and 3 or 6 hex digits, or a CSS colour name (without regard to case); font 1 to 64
// ASCII letters, digits, spaces and "-" with a letter or digit among them; align one of the
// three words. A later valid item replaces an earlier one; unknown keys are ignored. Every
// value taken is made of characters that cannot end a CSS value or the page's style element.
OverlayStyle overlay_style(std::optional<std::string_view> query,
                           QuerySplit split = QuerySplit::first_equals);

// The page for `style`: one element with id "text", inline style and script only, the text
// set through textContent from the events of /overlay/events, reconnecting by itself.
std::string assemble_overlay_page(const OverlayStyle& style);

// GET /overlay: the page for the request's query, split as the drop's in `drop_text` mode.
Outcome handle_overlay_page(const RequestView& request, Log& log, DropText drop_text);

}  // namespace oxu::web
