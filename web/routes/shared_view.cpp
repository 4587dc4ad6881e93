#include "web/routes/shared_view.h"

#include <utility>

namespace oxu::web {

SharedViews::SharedViews(targets::TargetWork& work, Read read, Render render)
    : work_(work), read_(std::move(read)), render_(std::move(render)) {}

void SharedViews::view(const std::string& location, Done done) {
    {
        std::lock_guard hold(lock_);
        auto [place, first] = waiting_.try_emplace(location);
        place->second.push_back(std::move(done));
        if (!first)
            return;
    }
    work_.run<TargetView>(
        location, [this, location] { return read_(location); },
        [this, location](Result<TargetView> view) {
            // Views that come from here on start a read of their own: this one may be older
            // than what they expect to see.
            std::vector<Done> views;
            {
                std::lock_guard hold(lock_);
                const auto place = waiting_.find(location);
                views = std::move(place->second);
                waiting_.erase(place);
            }
            const std::string page = render_(location, view);
            for (Done& each : views)
                each(page);
        });
}

}  // namespace oxu::web
