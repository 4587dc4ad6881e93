/*
 * Decides at start-up whether this process may serve the configured address and port. It tries to
 * claim a key made of both: on success the claim travels to the caller inside CopyStart, and when
 * another copy holds it, that copy's page is opened instead. Without a fixed port or a working
 * claim, the default CopyStart lets the start go on.
 */
#include "app/single_copy.h"

#include <string>
#include <utility>

#include "app/home_action.h"
#include "app/progress_line.h"
#include "platform/paths.h"
#include "store/settings_db.h"
#include "web/listen_address.h"

namespace oxu::app {

CopyStart claim_this_copy() {
    const auto listen = web::configured_listen_address();
    if (!listen || listen->port == 0)
        return {};
    // Only POSIX keeps the claim in a file; without a profile folder it goes to the temporary
    // folder, which is the user's own there too.
    const Result<std::filesystem::path> profile = profile_folder();
    const std::filesystem::path folder = profile ? settings_folder_in(*profile) : temp_folder();
    const std::string key = "oxu_pyrel." + listen->address + "." + std::to_string(listen->port);
    auto taken = CopyClaim::take(key, folder);
    if (!taken) {
        print_progress("Cannot claim " + listen->address + ":" + std::to_string(listen->port) +
                       " for this copy: " + taken.error().message);
        return {};
    }
    // Two layers: an error above meant the claim could not be tried, while an empty value here
    // means another copy holds it.
    if (*taken)
        return CopyStart{false, std::move(*taken)};

    const std::string page = settings_page_address(listen->port);
    if (Status opened = open_settings_page(listen->port); !opened) {
        print_progress("Already running at " + page +
                       "; its page did not open: " + opened.error().message);
    } else {
        print_progress("Already running at " + page + "; opened its page");
    }
    return CopyStart{true, std::nullopt};
}

}  // namespace oxu::app
