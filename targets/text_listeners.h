// Who hears the texts a target takes: the overlay's streams, through whatever the web server
// makes of them. This room tells a target's listeners each text in the order the target's file
// took them, and knows nothing of how they pass it on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oxu::targets {

class TextListener {
  public:
    virtual ~TextListener() = default;
    // The target now holds `text`. Called in the order the target took its texts, one call at a
    // time for each target, with that target's lock held: it must not block and must not call
    // back into the TextListeners that called it.
    virtual void on_text(std::string_view text) = 0;
};

// The listeners of every target, by name. Safe from any thread; telling one target's listeners
// holds up no other target's.
class TextListeners {
  public:
    // `listener` hears every text told to the target `name` from now on, for as long as these
    // listeners last.
    void listen(std::string_view name, std::shared_ptr<TextListener> listener);

    // The target `name` now holds `text`: each of its listeners is told. Call it where the
    // target's order is kept (in the target work, right after the file changed or was read), so
    // that listeners hear the texts as the file took them.
    void tell(std::string_view name, std::string_view text);

  private:
    struct Target {
        std::mutex lock;
        std::vector<std::shared_ptr<TextListener>> listeners;
    };
    // The target `name`'s entry, made when `make` and missing; null when missing otherwise.
    std::shared_ptr<Target> find(std::string_view name, bool make);

    std::mutex lock_;  // over the map only, never while a listener is told
    std::unordered_map<std::string, std::shared_ptr<Target>> targets_;
};

// The listeners of the program's targets, for the whole run; never destroyed, so that a drop
// that ends while the program exits may still tell them.
TextListeners& text_listeners();

}  // namespace oxu::targets
