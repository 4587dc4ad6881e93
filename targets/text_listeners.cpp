/*
 * Looks up a target's entry under the map's lock, releases that, then adds or tells listeners
 * under the entry's own lock, so the two are never held together.
 */
#include "targets/text_listeners.h"

#include <utility>

namespace oxu::targets {

std::shared_ptr<TextListeners::Target> TextListeners::find(std::string_view name, bool make) {
    const std::lock_guard hold(lock_);
    const auto found = targets_.find(std::string(name));
    if (found != targets_.end())
        return found->second;
    if (!make)
        return nullptr;
    return targets_.emplace(std::string(name), std::make_shared<Target>()).first->second;
}

void TextListeners::listen(std::string_view name, std::shared_ptr<TextListener> listener) {
    const std::shared_ptr<Target> target = find(name, true);
    const std::lock_guard hold(target->lock);
    target->listeners.push_back(std::move(listener));
}

void TextListeners::tell(std::string_view name, std::string_view text) {
    // A name nobody listens to gets no entry here, so telling it leaves the map unchanged.
    const std::shared_ptr<Target> target = find(name, false);
    if (!target)
        return;
    const std::lock_guard hold(target->lock);
    for (const std::shared_ptr<TextListener>& listener : target->listeners)
        listener->on_text(text);
}

TextListeners& text_listeners() {
    // Initialised exactly once, even when several threads race to the first call.
    static TextListeners* const listeners = new TextListeners();
    return *listeners;
}

}  // namespace oxu::targets
