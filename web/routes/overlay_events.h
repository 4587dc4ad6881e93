// GET /overlay/events: the target's text as server-sent events, for the overlay page. At once
// the text the target holds, then the text of every successful drop (web/routes/overlay_feed.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "web/http/handler.h"

namespace oxu::web {

// The most of the target that a stream shows at its start.
inline constexpr std::size_t kOverlayTextLimit = 64 * 1024;

// The comment line an idle stream is sent, and how often, so that it is not taken for a dead
// connection by the browser or anything on the way.
inline constexpr std::string_view kOverlayHeartbeat = ":\n";
inline constexpr std::chrono::seconds kOverlayHeartbeatEvery{15};

// The text a target's content shows: without its final line feed (one "\n" or "\r\n", which a
// drop adds), and of a content longer than kOverlayTextLimit the first bytes up to the last
// whole character within the limit. A content that is not UTF-8 text shows as empty.
std::string overlay_text(std::string_view content);

// overlay_text of the file at `location`, read on the calling thread (at most one byte past
// the limit is read). A missing or unreadable file, or one that is not a regular file, gives
// an empty text. May block as long as the file does not answer.
std::string read_overlay_text(std::string_view location);

// The stream for `location`: the target is read in the target work (in order with the drops to
// it), and the stream joins the overlay's feed there; a target that does not answer within the
// target work's limit starts the stream with an empty text.
Deferred overlay_events_later(std::string location);

// The settings now name `location`: its text is read in the target work and sent to every
// overlay stream. Returns at once.
void send_overlay_text_of(std::string location);

// GET /overlay/events: 200, "text/event-stream", "Cache-Control: no-store", open until the
// client leaves; a store failure gives the debug-error response.
Outcome handle_overlay_events(const RequestView& request, Log& log);

}  // namespace oxu::web
