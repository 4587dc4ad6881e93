// The text drop as a browser's navigation meets it: a link, a bookmark, a redirect or a typed
// address shows what would be written and where, with one "Write" button, instead of writing at
// once. Devices, scripts and the button itself drop text as handle_text_drop does.
#pragma once

#include <string>
#include <string_view>

#include "platform/content_replace.h"
#include "targets/target.h"
#include "web/http/handler.h"
#include "web/http/server_config.h"
#include "web/routes/drop_tokens.h"

namespace oxu::web {

// The page that asks before writing, in the look of the error pages: the title and heading
// "Write this text?", `text` whole as the drop would write it (visible_text_html, in a box that
// wraps its lines) with its size (text_size), the target's location (and its name, for a target
// other than the main one), and a form that posts to
// "yo?" and `drop` (the drop's query, as it came) the items "token", "issued" and "location"
// with the button "Write". The button is armed by the page's script only once the page has been
// visible for a second, and then only a press that begins after that writes: the second click of
// a double click that began on another page does nothing. Values are HTML-escaped.
std::string drop_confirm_page(std::string_view text, const targets::Target& target,
                              std::string_view drop, const DropTokens::Issued& issued);

// The page after "Write" wrote: the title and heading "Written", the text as the ask page showed
// it, the target as it showed it, and links to the targets and to the settings.
std::string drop_written_page(std::string_view text, const targets::Target& target);

// Whether a drop key is set. The drop's guards (web/guards/route_guards.h) let a request through
// to the handlers only with the key when one is set, so then every request carries it.
enum class DropKey { none, set };

// GET /yo: a navigation (request_kind, web/guards/request_kind.h) with the item "name" gets the
// confirm page with a new token bound to its query and its target's current location, showing
// the text as the drop would write it (`drop_text` mode) and its target, and writes nothing; what
// the drop would refuse (a text that is not UTF-8 once decoded, a bad `clear`, an unknown target)
// gets the drop's answer. One that carries the drop key (`key` DropKey::set), and any other
// request, is handle_text_drop's. A store failure, or no random bytes for a token,
// gives the debug-error response.
Outcome handle_drop_request(const RequestView& request, Log& log, ReplaceMode replace,
                            DropText drop_text, DropKey key, DropTokens& tokens);

// HEAD /yo: the status and headers that GET /yo would give, with nothing written and no token
// handed out (the confirm page's length is the same with any token).
Outcome handle_drop_head(const RequestView& request, Log& log, DropText drop_text, DropKey key);

// POST /yo?<drop>, from the confirm page's button, with the form items "token", "issued" and
// "location" (the location the page showed). A token that is missing, not made for this drop and
// location, used or expired fails with 403 and a page that says which, with a link that asks
// again (the warning "Text drop refused: the Write button's token is ..."); a target that is gone
// gets the drop's 404; a location of the drop's target that has changed since the page was shown
// fails with 409 and a page that names both (the warning "Text drop refused: the location changed
// ..."), the token still good. Otherwise the token is used up and the drop's text is written to the
// location the page showed: the answer is drop_written_page, or on failure the 500 page with the
// reason (the same words as the warning "Text drop from the Write button failed: <reason>").
Outcome handle_drop_confirmation(const RequestView& request, Log& log, ReplaceMode replace,
                                 DropText drop_text, DropTokens& tokens);

}  // namespace oxu::web
