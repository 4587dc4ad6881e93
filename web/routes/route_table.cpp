#include "web/routes/route_table.h"

#include <memory>
#include <utility>

#include "web/guards/route_guards.h"
#include "web/routes/drop_confirm.h"
#include "web/routes/icon.h"
#include "web/routes/overlay_events.h"
#include "web/routes/overlay_page.h"
#include "web/routes/settings_form.h"
#include "web/routes/settings_page.h"
#include "web/routes/text_drop.h"

namespace oxu::web {

std::vector<Route> program_routes(const ServerConfig& config) {
    // Each route takes the guards of what it lets a request do (web/guards/route_guards.h): the
    // routes that show or change where text goes answer only names of this computer, and changes
    // only this computer (or one the user listed) from no other site; the text drop refuses what
    // a browser sends for another site's page or without saying which page sent it, loads that
    // nobody asked for, and asks for the drop key when there is one. A browser's navigation to
    // the drop asks before it writes (drop_confirm.h).
    const GuardPolicy policy = process_guard_policy(config);
    const std::vector<Guard> drop_guards = route_guards(RouteUse::drop, policy);
    const DropKey key = config.drop_key.empty() ? DropKey::none : DropKey::set;
    auto tokens = std::make_shared<DropTokens>();
    return {
        {"index", "GET", "/", handle_settings_page, false,
         route_guards(RouteUse::settings_view, policy)},
        {"index_p", "POST", "/", handle_settings_form, true,
         route_guards(RouteUse::settings_change, policy)},
        {"yo", "GET", "/yo",
         [replace = config.replace, drop_text = config.drop_text, key, tokens](
             const RequestView& request, Log& log) {
             return handle_drop_request(request, log, replace, drop_text, key, *tokens);
         },
         false, drop_guards},
        {"yo_h", "HEAD", "/yo",
         [drop_text = config.drop_text, key](const RequestView& request, Log& log) {
             return handle_drop_head(request, log, drop_text, key);
         },
         false, drop_guards},
        {"yo_p", "POST", "/yo",
         [replace = config.replace, drop_text = config.drop_text, tokens](
             const RequestView& request, Log& log) {
             return handle_drop_confirmation(request, log, replace, drop_text, *tokens);
         },
         true, route_guards(RouteUse::drop_confirm, policy)},
        {"favico", "GET", "/favicon.ico", handle_icon, false,
         route_guards(RouteUse::device_asset, policy)},
        {"overlay", "GET", "/overlay",
         [drop_text = config.drop_text](const RequestView& request, Log& log) {
             return handle_overlay_page(request, log, drop_text);
         },
         false, route_guards(RouteUse::settings_view, policy)},
        {"overlay_events", "GET", "/overlay/events", handle_overlay_events, false,
         route_guards(RouteUse::settings_view, policy)},
    };
}

}  // namespace oxu::web
