// Views of one target that share one read: a page view that arrives while a read of its target
// is waiting in the target work or running there gets that read's page instead of queueing a
// read of its own. A stream of views of one target so puts at most one read at a time in that
// target's queue (the drops to it wait behind one read at most), and the page is made once per
// read, not once per view.
//
// Thread-safe. A view may show what the file held when the shared read began, a moment before
// the view was asked for.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "targets/target_work.h"
#include "web/routes/settings_page.h"

namespace oxu::web {

class SharedViews {
  public:
    // Looks at the target; runs in the target work.
    using Read = std::function<TargetView(const std::string& location)>;
    // Makes the page from what the read found, or from the target work's error when the read
    // did not answer in time; once per read.
    using Render =
        std::function<std::string(const std::string& location, const Result<TargetView>& view)>;
    using Done = std::move_only_function<void(const std::string& page)>;

    SharedViews(targets::TargetWork& work, Read read, Render render);
    SharedViews(const SharedViews&) = delete;
    SharedViews& operator=(const SharedViews&) = delete;

    // Calls `done` once with the page of `location`: made from the read that was waiting or
    // running when this was called, or from a new one. `done` runs where the target work
    // answers (targets/target_work.h), after the views that came before it; it must not
    // block.
    void view(const std::string& location, Done done);

  private:
    targets::TargetWork& work_;
    const Read read_;
    const Render render_;
    std::mutex lock_;
    std::unordered_map<std::string, std::vector<Done>> waiting_;  // per location being read
};

}  // namespace oxu::web
