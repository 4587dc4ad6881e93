// The text drop as a browser's navigation meets it: a link, a bookmark, a redirect or a typed
// address shows what would be written and where, with one "Write" button, instead of writing at
// once. Devices, scripts and the button itself drop text as handle_text_drop does.
#pragma once

#include <string>
#include <string_view>

#include "platform/content_replace.h"
#include "web/http/handler.h"
#include "web/http/server_config.h"
#include "web/routes/drop_tokens.h"

namespace oxu::web {

// The page that asks before writing, in the look of the error pages: the title and heading
// "Write this text?", `text` as the drop would write it, the target `location`, and a form that
// posts `token` as the item "token" to "yo" (this page's own path) with the button "Write".
// Values are HTML-escaped.
std::string drop_confirm_page(std::string_view text, std::string_view location,
                              std::string_view token);

// Whether a drop key is set. The drop's guards (web/guards/route_guards.h) let a request through
// to the handlers only with the key when one is set, so then every request carries it.
enum class DropKey { none, set };

// GET /yo: a navigation (request_kind, web/guards/request_kind.h) with the item "name" gets the
// confirm page with a new token bound to its query, showing the text as the drop would write it
// (`drop_text` mode; a text that is not UTF-8 once decoded gets the drop's 400), and writes
// nothing, unless it carries the drop key (`key` DropKey::set): then, as any other request, it
// is handle_text_drop's. A store failure, or no random bytes for a token, gives the debug-error
// response.
Outcome handle_drop_request(const RequestView& request, Log& log, ReplaceMode replace,
                            DropText drop_text, DropKey key, DropTokens& tokens);

// HEAD /yo: the status and headers that GET /yo would give, with nothing written and no token
// handed out (the confirm page's length is the same with any token).
Outcome handle_drop_head(const RequestView& request, Log& log, DropText drop_text, DropKey key);

// POST /yo, from the confirm page's button: the form item "token" redeemed (DropTokens) gives
// the query of the drop it was handed out for, which is then written by handle_text_drop and
// answered as it answers. A token that is missing, unknown, used or expired logs the warning
// "Text drop refused: ..." and fails with 403.
Outcome handle_drop_confirmation(const RequestView& request, Log& log, ReplaceMode replace,
                                 DropText drop_text, DropTokens& tokens);

}  // namespace oxu::web
