#include "targets/text_listeners.h"

#include <utility>

namespace oxu::targets {

void TextListeners::listen(std::shared_ptr<TextListener> listener) {
    const std::lock_guard hold(lock_);
    listeners_.push_back(std::move(listener));
}

void TextListeners::tell(std::string_view text) {
    const std::lock_guard hold(lock_);
    for (const std::shared_ptr<TextListener>& listener : listeners_)
        listener->on_text(text);
}

TextListeners& text_listeners() {
    static TextListeners* const listeners = new TextListeners();
    return *listeners;
}

}  // namespace oxu::targets
