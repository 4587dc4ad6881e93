#include "app/tray_routine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/first_run_notice.h"
#include "app/goodbye.h"
#include "app/home_action.h"
#include "app/icon_file.h"
#include "app/open_log_action.h"
#include "app/progress_line.h"
#include "assets/icon_image.h"
#include "platform/canonical_path.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "web/port_cell.h"
#include "web/server_failure.h"

namespace oxu::app {

namespace {
constexpr std::string_view kServerFailureTitle = "oxu_pyrel: the web server did not start";

// The icon's tooltip, also its name in Windows' list of notification-area icons: the program's
// name until the server serves, then with the address of its page, or with the failure.
constexpr std::string_view kStartingTooltip = "oxu_pyrel";
constexpr std::string_view kFailedTooltip = "oxu_pyrel \u2013 the web server did not start";

std::string serving_tooltip(std::uint16_t port) {
    return "oxu_pyrel \u2013 http://localhost:" + std::to_string(port) + "/";
}
}  // namespace

Status quit_action(Tray& tray) {
    return say_goodbye(tray, "Quit was chosen");
}

Status run_tray() {
    auto created = Tray::create();
    if (!created) {
        fatal("Can't create window! (" + created.error().message + ")");
    }
    // Every return below goes through the tray's destructor, which removes the icon, so no
    // error leaves it behind in the notification area.
    Tray tray = std::move(*created);

    const std::filesystem::path icon_path = icon_file_path();
    const auto own_icon = write_icon_file_if_missing(icon_path, icon_image());
    if (!own_icon) {
        return std::unexpected(own_icon.error());
    }
    // An entry that is not this user's own is never followed: its name is shown through the
    // folder's canonical path, and the tray goes without the picture.
    auto canonical = canonical_path(*own_icon ? icon_path : icon_path.parent_path());
    if (canonical && !*own_icon) {
        *canonical /= icon_path.filename();
    }
    if (!canonical) {
        return std::unexpected(canonical.error());
    }
    const auto icon_text = path_to_utf8(*canonical);
    if (!icon_text) {
        fatal("the icon path is not valid Unicode: " + icon_text.error().message);
    }
    print_progress("fbs: " + quoted_text(*icon_text));

    // The same pictogram in white for a dark taskbar; without it the icon file's picture shows
    // on every taskbar. Set first, so that a dark taskbar never shows the black one meanwhile.
    [[maybe_unused]] const auto light_set = tray.set_light_icon_from_resource(kLightIconResource);
    // Without a picture the icon still carries the menu, so a file that will not load is no
    // reason to stop.
    if (*own_icon) {
        [[maybe_unused]] const auto icon_set = tray.set_icon_from_file(*icon_text);
    }

    [[maybe_unused]] const auto tooltip_set = tray.set_tooltip(kStartingTooltip);

    if (auto added = tray.add_menu_item("Home", home_action); !added) {
        return std::unexpected(added.error());
    }
    if (auto added = tray.add_separator(); !added) {
        return std::unexpected(added.error());
    }
    if (auto added = tray.add_menu_item("Quit", quit_action); !added) {
        return std::unexpected(added.error());
    }
    tray.set_end_action(end_request_action);
    // A server that could not start leaves the tray running, with a "Home" that leads nowhere:
    // say so once, now or when it happens; a click on the notice opens the log file, which has
    // the details. The watches go before the tray does.
    const web::ServerFailureWatch server_failure([&tray](const std::string& reason) {
        [[maybe_unused]] const auto tooltip_set = tray.set_tooltip(kFailedTooltip);
        [[maybe_unused]] const auto shown =
            tray.show_notice(kServerFailureTitle, reason, open_log_action);
    });
    // A new user's first step is to choose the file the program writes: once the server serves
    // (the notice names its address), say so, and let a click on the notice do what "Home" does.
    // Asked once the icon file is written (the icon route waits for nothing else) and before the
    // settings page can be reached from the tray; the answer holds for this run.
    const bool first_run = is_first_run();
    const web::ServerLaunchWatch launched([&tray, first_run](std::uint16_t port) {
        [[maybe_unused]] const auto tooltip_set = tray.set_tooltip(serving_tooltip(port));
        if (first_run) {
            [[maybe_unused]] const auto shown =
                tray.show_notice(kFirstRunTitle, first_run_text(port), home_action);
        }
    });
    print_progress("Waiting on message!");
    Status result = tray.wait_for_message();
    tray.release();
    return result;
}

}  // namespace oxu::app
