#include "web/routes/overlay_feed.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace oxu::web {

std::string text_event(std::string_view text) {
    std::string event = "event: text\n";
    event.reserve(event.size() + text.size() + 16);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n", start);
        event += "data: ";
        event += text.substr(start, end == std::string_view::npos ? end : end - start);
        event += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    event += '\n';
    return event;
}

OverlayFeed::OverlayFeed() : broadcast_(Broadcast::make()) {}

void OverlayFeed::join(const std::shared_ptr<EventStream>& stream, std::string_view text) {
    broadcast_->join(stream, text_event(text));
}

void OverlayFeed::publish(std::string_view text) {
    broadcast_->send(text_event(text));
}

void OverlayFeed::on_text(std::string_view text) {
    publish(text);
}

std::size_t OverlayFeed::listeners() const {
    return broadcast_->listeners();
}

OverlayFeed& overlay_feed(std::string_view name) {
    // Never destroyed: a drop that ends while the program exits may still publish. One feed for
    // each name ever asked for, so at most one for each target the program had in its run.
    static std::mutex lock;
    static auto* const feeds = new std::map<std::string, std::shared_ptr<OverlayFeed>, std::less<>>;
    const std::lock_guard hold(lock);
    const auto found = feeds->find(name);
    if (found != feeds->end())
        return *found->second;
    auto made = std::make_shared<OverlayFeed>();
    targets::listen(name, made);
    feeds->emplace(std::string(name), made);
    return *made;
}

}  // namespace oxu::web
