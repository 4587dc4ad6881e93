#include "web/routes/route_table.h"

#include <utility>

#include "web/guards/drop_key.h"
#include "web/guards/drop_origin.h"
#include "web/guards/request_origin.h"
#include "web/guards/settings_from.h"
#include "web/routes/icon.h"
#include "web/routes/overlay_events.h"
#include "web/routes/overlay_page.h"
#include "web/routes/settings_form.h"
#include "web/routes/settings_page.h"
#include "web/routes/text_drop.h"

namespace oxu::web {

std::vector<Route> program_routes(const ServerConfig& config) {
    // The settings routes show and choose the file that the text drop writes: they answer
    // only requests addressed to this machine by a name it knows, and POST / only requests
    // from this computer (or one the user listed) that a browser did not send from another
    // site. The text drop refuses what a browser sends for another site's page, and asks for
    // the drop key when there is one. The icon stays open.
    const HostPolicy host_policy = process_host_policy(config.allowed_hosts);
    const Guard known_host = host_guard(host_policy);
    std::vector<IpNetwork> settings_from;
    for (const std::string& entry : config.settings_from) {
        if (Result<IpNetwork> network = parse_ip_network(entry))
            settings_from.push_back(*network);
    }
    std::vector<Guard> drop_guards = {drop_origin_guard({host_policy, config.allowed_origins})};
    if (!config.drop_key.empty())
        drop_guards.push_back(drop_key_guard(config.drop_key));
    return {
        {"index", "GET", "/", handle_settings_page, false, {known_host}},
        {"index_p",
         "POST",
         "/",
         handle_settings_form,
         true,
         {settings_from_guard(std::move(settings_from)), known_host, same_origin_guard()}},
        {"yo", "GET", "/yo",
         [replace = config.replace, drop_text = config.drop_text](const RequestView& request,
                                                                  Log& log) {
             return handle_text_drop(request, log, replace, drop_text);
         },
         false, std::move(drop_guards)},
        {"favico", "GET", "/favicon.ico", handle_icon},
        {"overlay", "GET", "/overlay", handle_overlay_page, false, {known_host}},
        {"overlay_events", "GET", "/overlay/events", handle_overlay_events, false, {known_host}},
    };
}

}  // namespace oxu::web
