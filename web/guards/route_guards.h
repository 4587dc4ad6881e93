// The guards in front of a route, chosen by what the route lets a request do. A new route names
// its use and gets the guards that go with it, in their order, from one table.
#pragma once

#include <string>
#include <vector>

#include "web/guards/host_rule.h"
#include "web/guards/ip_network.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// What a route lets a request do.
enum class RouteUse {
    // Shows where text goes or what a target holds (GET /, the overlay page and its stream):
    // only names of this computer (HostUse::settings).
    settings_view,
    // Changes them (POST /): only this computer or `settings_from`, names of this computer, no
    // prefetch, preview or image load, no page of another site, no frame.
    settings_change,
    // Drops text (GET and HEAD /yo): devices also by local names, an old device's HTTP/1.0
    // request without Host; no prefetch, preview or image load; no page of another site unless
    // allowed; the drop key when one is set; no browser's load without fetch metadata unless it
    // carries the drop key.
    drop,
    // The "Write" button of the page that asks before a drop writes (POST /yo): names of this
    // computer; no prefetch, preview or image load, no page of another site, no frame.
    drop_confirm,
    // What devices fetch beside a drop (the icon): the Host rule of drops only.
    device_asset,
};

// What the guards are configured with.
struct GuardPolicy {
    HostPolicy host;
    std::vector<IpNetwork> settings_from;
    std::vector<std::string> allowed_origins;
    std::string drop_key;  // empty: none
    // How the drop's query is cut into items (the drop key's item among them): `drop_text`'s way.
    QuerySplit query_split = QuerySplit::first_equals;
};

// The policy of this process for `config`: its computer name, and the configured names,
// networks, origins and drop key (entries that do not parse are left out; the configuration
// refused them at start).
GuardPolicy process_guard_policy(const ServerConfig& config);

// The guards of a route of `use`, in the order they run.
std::vector<Guard> route_guards(RouteUse use, const GuardPolicy& policy);

}  // namespace oxu::web
