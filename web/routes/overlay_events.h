// GET /overlay/events: the target's text as server-sent events, for the overlay page. At once
// the text the target holds, then every text it takes (web/routes/overlay_feed.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "targets/target.h"
#include "web/http/handler.h"

namespace oxu::web {

// The comment line an idle stream is sent, and how often, so that it is not taken for a dead
// connection by the browser or anything on the way.
inline constexpr std::string_view kOverlayHeartbeat = ":\n";
inline constexpr std::chrono::seconds kOverlayHeartbeatEvery{15};

// The stream for `target`: its text is read in the target work (in order with the drops to
// it), and the stream joins the target's overlay feed there; a target that does not answer
// within the target work's limit starts the stream with an empty text.
Deferred overlay_events_later(targets::Target target);

// GET /overlay/events: 200, "text/event-stream", "Cache-Control: no-store", open until the
// client leaves; a store failure gives the debug-error response.
Outcome handle_overlay_events(const RequestView& request, Log& log);

}  // namespace oxu::web
