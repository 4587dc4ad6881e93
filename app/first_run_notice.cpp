/*
 * Builds the first-run notice's text around the page address that settings_page_address forms, and
 * asks the settings history whether any row exists.
 */
#include "app/first_run_notice.h"

#include "app/home_action.h"
#include "store/settings_history.h"

namespace oxu::app {

std::string first_run_text(std::uint16_t port) {
    return "Its settings page is " + settings_page_address(port) +
           " (also \"Home\" in its menu). Click here to choose the file it writes.";
}

bool is_first_run() {
    const Result<bool> stored = has_settings_rows();
    return stored && !*stored;
}

}  // namespace oxu::app
