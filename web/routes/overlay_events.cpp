#include "web/routes/overlay_events.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "store/settings_history.h"
#include "targets/settings_keeper.h"
#include "targets/target_work.h"
#include "targets/text_listeners.h"
#include "web/routes/overlay_feed.h"

namespace oxu::web {

std::string overlay_text(std::string_view content) {
    if (content.size() > kOverlayTextLimit) {
        std::size_t end = kOverlayTextLimit;
        // Back to the start of the character that the limit cuts, if it cuts one.
        while (end > 0 && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80)
            --end;
        content = content.substr(0, end);
    } else if (content.ends_with("\r\n")) {
        content.remove_suffix(2);
    } else if (content.ends_with('\n')) {
        content.remove_suffix(1);
    }
    if (!is_valid_utf8(content))
        return {};
    return std::string(content);
}

std::string read_overlay_text(std::string_view location) {
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return {};
    Result<File> file = open_file(*path, OpenMode::read);
    // A device or a pipe might never end, or never answer a second reader.
    if (!file || !file->is_regular())
        return {};
    std::string content;
    char buffer[16384];
    while (content.size() <= kOverlayTextLimit) {
        const std::size_t room = std::min(sizeof buffer, kOverlayTextLimit + 1 - content.size());
        const Result<std::size_t> got = file->read_some(std::span<char>(buffer, room));
        if (!got)
            return {};
        if (*got == 0)
            break;
        content.append(buffer, *got);
    }
    return overlay_text(content);
}

Deferred overlay_events_later(std::string location) {
    return Deferred{[location = std::move(location)](Finish finish) mutable {
        auto stream =
            std::make_shared<EventStream>(std::string(kOverlayHeartbeat), kOverlayHeartbeatEvery);
        // The stream joins once: with the text read, or empty when the read did not end in time
        // (a read that ends later is then too late to count).
        auto joined = std::make_shared<std::atomic<bool>>(false);
        std::string target = location;
        targets::target_work().run(
            std::move(target),
            [location = std::move(location), stream, joined] {
                const std::string text = read_overlay_text(location);
                if (!joined->exchange(true))
                    overlay_feed().join(stream, text);
            },
            [stream, joined, finish = std::move(finish)](Status) mutable {
                if (!joined->exchange(true))
                    overlay_feed().join(stream, "");
                Response response;
                response.content_type = "text/event-stream";
                response.events = std::move(stream);
                finish(std::move(response));
            });
    }};
}

void send_overlay_text_of(std::string location) {
    std::string target = location;
    targets::target_work().run(
        std::move(target),
        [location = std::move(location)] {
            targets::text_listeners().tell(read_overlay_text(location));
        },
        [](Status) {});
}

Outcome handle_overlay_events(const RequestView&, Log& log) {
    Result<LatestSettings> latest = targets::kept_settings().current();
    if (!latest)
        return debug_error_response(latest.error().message, log);
    return overlay_events_later(std::move(latest->settings.location));
}

}  // namespace oxu::web
