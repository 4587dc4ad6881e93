#include "web/routes/overlay_events.h"

#include <atomic>
#include <memory>
#include <optional>

#include "targets/targets.h"
#include "web/routes/overlay_feed.h"

namespace oxu::web {

Deferred overlay_events_later(targets::Target target) {
    return Deferred{[target = std::move(target)](Finish finish) mutable {
        auto stream =
            std::make_shared<EventStream>(std::string(kOverlayHeartbeat), kOverlayHeartbeatEvery);
        OverlayFeed& feed = overlay_feed(target.name);
        // The stream joins once: with the text read, or empty when the read did not end in time
        // (a read that ends later is then too late to count).
        auto joined = std::make_shared<std::atomic<bool>>(false);
        targets::read_text_in_order(
            target,
            [&feed, stream, joined](std::string text) {
                if (!joined->exchange(true))
                    feed.join(stream, text);
            },
            [&feed, stream, joined, finish = std::move(finish)](Status) mutable {
                if (!joined->exchange(true))
                    feed.join(stream, "");
                Response response;
                response.content_type = "text/event-stream";
                response.events = std::move(stream);
                finish(std::move(response));
            });
    }};
}

Outcome handle_overlay_events(const RequestView&, Log& log) {
    Result<std::optional<targets::Target>> target = targets::find_target(targets::kMainTarget);
    if (!target)
        return debug_error_response(target.error().message, log);
    return overlay_events_later(std::move(**target));
}

}  // namespace oxu::web
