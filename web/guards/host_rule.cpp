/*
 * Sorts the Host name of a request into a class and looks up in one table what that class may
 * reach. A request passes through three steps: its Host header must be single and parse, the name
 * is classified under the policy, and the table is asked with the route's use and whether a
 * browser sent it. The guard keeps its own copy of the policy, so later changes to the caller's do
 * not reach it.
 */
#include "web/guards/host_rule.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/host_name.h"
#include "web/guards/authority.h"
#include "web/guards/header_values.h"
#include "web/guards/ip_literal.h"
#include "web/guards/refusal.h"
#include "web/guards/request_kind.h"

namespace oxu::web {

namespace {

std::string_view without_trailing_dot(std::string_view name) {
    // A lone "." is kept, so a name never becomes empty here, and "pc.." loses one dot only.
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    return name;
}

// Host names: "example.com." and "example.com" are one name.
bool same_name(std::string_view a, std::string_view b) {
    return equal_ignoring_case(without_trailing_dot(a), without_trailing_dot(b));
}

// True when `name` ends in "." and `suffix` with at least one label before it.
bool is_under(std::string_view name, std::string_view suffix) {
    name = without_trailing_dot(name);
    // The length check keeps the two index reads below in range. For "pc.lan" and "lan", 6 > 4
    // holds, the byte at 2 is the dot and the one at 1 is "c". ".lan" fails on length, and
    // "a..lan" fails because the label before the dot is empty.
    return name.size() > suffix.size() + 1 &&
           equal_ignoring_case(name.substr(name.size() - suffix.size()), suffix) &&
           name[name.size() - suffix.size() - 1] == '.' &&
           name[name.size() - suffix.size() - 2] != '.';
}

// The names of local networks: no site's owner can point one of them at this computer, but a
// device on the network can.
constexpr std::string_view kLocalSuffixes[] = {"local", "lan", "home.arpa", "internal"};

bool is_local_network_name(std::string_view name) {
    const std::string_view bare = without_trailing_dot(name);
    // A name without a dot is a single label, such as "printer" or "printer.". Empty text and "."
    // are no label and fall through to the suffixes, which they do not match either.
    if (!bare.empty() && bare != "." && bare.find('.') == std::string_view::npos)
        return true;
    return std::any_of(std::begin(kLocalSuffixes), std::end(kLocalSuffixes),
                       [&](std::string_view suffix) { return is_under(name, suffix); });
}

struct HostRow {
    HostClass host_class;
    bool settings;      // may reach the routes that show or change where text goes
    bool device_drop;   // may drop text (and get the icon) from a device or script
    bool browser_drop;  // may drop text (and get the icon) from a browser
};

// Holds one row for each HostClass. A class added without a row is refused everywhere, since
// host_may answers false when it finds none.
constexpr HostRow kHostTable[] = {
    {HostClass::this_computer, true, true, true},
    {HostClass::local_network, false, true, false},
    {HostClass::foreign, false, false, false},
};

}  // namespace

HostClass classify_host(std::string_view name, bool ip_literal, const HostPolicy& policy) {
    if (ip_literal)
        return is_indirect_address(name) ? HostClass::foreign : HostClass::this_computer;
    if (same_name(name, "localhost"))
        return HostClass::this_computer;
    // An empty own name would otherwise match an empty host, and ".local" as well.
    if (policy.own_name && !policy.own_name->empty()) {
        // The dot goes before ".local" is added: an own name of "pc." must give "pc.local", not
        // "pc..local".
        const std::string_view own = without_trailing_dot(*policy.own_name);
        if (same_name(name, own) || same_name(name, std::string(own) + ".local"))
            return HostClass::this_computer;
    }
    // This comes before the local network test, so that a listed "printer" counts as this computer
    // and gains the settings and browser drops.
    if (std::any_of(policy.allowed_hosts.begin(), policy.allowed_hosts.end(),
                    [&](const std::string& allowed) { return same_name(name, allowed); }))
        return HostClass::this_computer;
    return is_local_network_name(name) ? HostClass::local_network : HostClass::foreign;
}

bool host_may(HostClass host_class, HostUse use, bool browser) {
    for (const HostRow& row : kHostTable) {
        if (row.host_class != host_class)
            continue;
        // For the settings it makes no difference whether a browser asks.
        if (use == HostUse::settings)
            return row.settings;
        return browser ? row.browser_drop : row.device_drop;
    }
    return false;
}

std::optional<std::string> host_refusal(const RequestView& request, const HostPolicy& policy,
                                        HostUse use, Hostless hostless) {
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    // Version 10 is HTTP/1.0, which does not require the header. This exception has to come before
    // the general refusal of a missing Host.
    if (hosts.empty() && hostless == Hostless::http10_passes && request.version == 10)
        return std::nullopt;
    if (hosts.empty())
        return "A request without a Host header is refused; HTTP/1.1 requires one.";
    // With several Host headers, the one checked here might not be the one another reader of the
    // request goes by.
    if (hosts.size() > 1)
        return "A request with " + std::to_string(hosts.size()) + " Host headers is refused.";
    const std::optional<Authority> host = parse_host_header(hosts.front());
    if (!host)
        return "Host header '" + shown(hosts.front()) + "' names no host; refused.";
    const HostClass host_class = classify_host(host->name, host->ip_literal, policy);
    if (host_may(host_class, use, from_browser(request)))
        return std::nullopt;
    // A local name gets here for the settings or for a browser's drop; a device's drop has already
    // passed.
    if (host_class == HostClass::local_network) {
        return "Host '" + shown(host->name) +
               "' is a local network name that another device could claim: devices may drop "
               "text under it, browsers and the settings may not; add it to `allowed_hosts` to "
               "serve it.";
    }
    return "Host '" + shown(host->name) +
           "' is not allowed; add it to `allowed_hosts` to serve it.";
}

Guard host_guard(HostPolicy policy, HostUse use, Hostless hostless) {
    return refusing_guard([policy = std::move(policy), use, hostless](const RequestView& request) {
        return host_refusal(request, policy, use, hostless);
    });
}

HostPolicy process_host_policy(std::vector<std::string> allowed_hosts) {
    HostPolicy policy;
    // If the computer's name cannot be read, own_name stays unset and that rule is skipped;
    // localhost, IP literals and the listed names still work.
    if (Result<std::string> name = host_name())
        policy.own_name = std::move(*name);
    policy.allowed_hosts = std::move(allowed_hosts);
    return policy;
}

}  // namespace oxu::web
