// The overlay's feed of one target: the streams that follow the target's text (GET
// /overlay/events), and what sends them a new text. The feed listens to the target's texts
// (targets/targets.h), which are told where the target's order is kept (in the target work, right
// after the file changed or was read), so every stream sees the texts in the order the file took
// them, each once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "targets/targets.h"
#include "web/http/event_stream.h"

namespace oxu::web {

// The event that carries `text`: "event: text", then each line of the text as a "data: " line
// (a line feed, a carriage return or both together end a line; an empty text is one empty data
// line, so that the browser still delivers it), then an empty line.
std::string text_event(std::string_view text);

class OverlayFeed : public targets::TextListener {
  public:
    OverlayFeed();

    // `stream` follows the feed from now on; it is first sent `text`, the target's content as
    // just read. Only the stream is sent it: the others have every text since they joined.
    void join(const std::shared_ptr<EventStream>& stream, std::string_view text);

    // The target now holds `text` (a drop put it there, or the settings named another target):
    // every stream is sent it. Never waits on a client; costs one copy of the event, whatever
    // the number of streams, and a wake for each stream that was idle.
    void publish(std::string_view text);
    // The target's listeners hand each text to publish().
    void on_text(std::string_view text) override;

    // Streams following the feed whose connection has not closed.
    std::size_t listeners() const;

  private:
    const std::shared_ptr<Broadcast> broadcast_;
};

// The feed of the target called `name`, for the whole run, listening to its texts from its
// first use. Never destroyed.
OverlayFeed& overlay_feed(std::string_view name);

}  // namespace oxu::web
