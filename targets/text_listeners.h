// Who hears the texts a target takes: the overlay's streams, through whatever the web server
// makes of them. This room tells its listeners each text in the order the target's file took
// them, and knows nothing of how they pass it on.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace oxu::targets {

class TextListener {
  public:
    virtual ~TextListener() = default;
    // The target now holds `text`. Called in the order the target took its texts, one call at a
    // time, with the TextListeners' lock held: it must not block and must not call back into
    // the TextListeners that called it.
    virtual void on_text(std::string_view text) = 0;
};

// The listeners of one target. Safe from any thread.
class TextListeners {
  public:
    // `listener` hears every text told from now on, for as long as these listeners last.
    void listen(std::shared_ptr<TextListener> listener);

    // The target now holds `text`: every listener is told. Call it where the target's order is
    // kept (in the target work, right after the file changed or was read), so that listeners
    // hear the texts as the file took them.
    void tell(std::string_view text);

  private:
    std::mutex lock_;
    std::vector<std::shared_ptr<TextListener>> listeners_;
};

// The listeners of the target the settings name, for the whole run; never destroyed, so that a
// drop that ends while the program exits may still tell them.
TextListeners& text_listeners();

}  // namespace oxu::targets
