// Which Host names may do what. A name that someone else can point at this computer (DNS
// rebinding: a site's own name, or a local name that a device on the network answers for) must
// not reach what shows or changes where text goes: a page under that name would be same-origin
// with it. One table decides, from what the name is, what the route does and whether a browser
// sent the request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

struct HostPolicy {
    std::optional<std::string> own_name;     // this computer's name; nothing when unknown
    std::vector<std::string> allowed_hosts;  // further names the user lets in
};

// What a Host name tells of who could have pointed it at this computer.
enum class HostClass {
    // An IP literal other than those is_indirect_address names (web/guards/ip_literal.h),
    // "localhost", this computer's own name alone or followed by ".local", or one of the
    // allowed hosts: nobody else can make them lead here.
    this_computer,
    // Another name of the local network: one label ("printer"), or a name under ".local",
    // ".lan", ".home.arpa" or ".internal". Devices use these to reach this computer, and any
    // device on the network can answer for one (mDNS, LLMNR) and point it here.
    local_network,
    // Any other name (a site's owner can point it here), and the indirect addresses.
    foreign,
};

// The class of host `name` (no port) under `policy`. Names compare without regard to case and
// without one trailing dot.
HostClass classify_host(std::string_view name, bool ip_literal, const HostPolicy& policy);

// What a route does, as far as the Host rule is concerned.
enum class HostUse {
    // Shows or changes where text goes or what a target holds (the settings, the overlay):
    // names of this computer only.
    settings,
    // Drops text or serves the icon: devices may also use the local network's names; a browser
    // only this computer's, since a page under a local name could act as the user.
    drop,
};

// The table: true when a request under a name of `host_class` may reach a route of `use`;
// `browser` is from_browser() of the request (web/guards/request_kind.h).
bool host_may(HostClass host_class, HostUse use, bool browser);

// What a request without a Host header gets.
enum class Hostless {
    refused,       // always
    http10_passes  // an HTTP/1.0 request passes (old devices leave it out; no browser does)
};

// Nothing when `request` may reach a route of `use` under `policy`; otherwise the warning to log:
// "Host '<name>' is not allowed; add it to `allowed_hosts` to serve it." for a foreign name,
// "Host '<name>' is a local network name that another device could claim: ..." for a local one.
// A request with more than one Host header, or with one that names no host, is refused too, and
// so is one without a Host header unless `hostless` lets it pass.
std::optional<std::string> host_refusal(const RequestView& request, const HostPolicy& policy,
                                        HostUse use, Hostless hostless = Hostless::refused);

// The guard: logs the refusal as a warning and fails the request with 403.
Guard host_guard(HostPolicy policy, HostUse use, Hostless hostless = Hostless::refused);

// The policy of this process: its computer name and the configured names.
HostPolicy process_host_policy(std::vector<std::string> allowed_hosts);

}  // namespace oxu::web
