/*
 * Turns the configuration into a policy and gives each kind of route its list of guards. The
 * policy is built by process_guard_policy and passed to route_guards, which reads it without
 * changing it. The order of a list matters because a guard that refuses ends the request, so the
 * first refusal decides the answer and the log line.
 */
#include "web/guards/route_guards.h"

#include "web/guards/drop_key.h"
#include "web/guards/drop_origin.h"
#include "web/guards/request_kind.h"
#include "web/guards/request_origin.h"
#include "web/guards/settings_from.h"

namespace oxu::web {

GuardPolicy process_guard_policy(const ServerConfig& config) {
    GuardPolicy policy;
    policy.host = process_host_policy(config.allowed_hosts);
    for (const std::string& entry : config.settings_from) {
        // Skipping a bad entry can only shorten the list, so it never lets in more clients.
        if (Result<IpNetwork> network = parse_ip_network(entry))
            policy.settings_from.push_back(*network);
    }
    policy.allowed_origins = config.allowed_origins;
    policy.drop_key = config.drop_key;
    policy.query_split = query_split(config.drop_text);
    return policy;
}

std::vector<Guard> route_guards(RouteUse use, const GuardPolicy& policy) {
    switch (use) {
        case RouteUse::settings_view:
            return {host_guard(policy.host, HostUse::settings)};
        case RouteUse::settings_change:
            // Who asks comes first: a refused client is answered before its body is read.
            return {settings_from_guard(policy.settings_from),
                    host_guard(policy.host, HostUse::settings), unasked_guard("Settings change"),
                    same_origin_guard(), embedded_guard("Settings change")};
        case RouteUse::drop: {
            const DropOriginPolicy origins{policy.allowed_origins};
            std::vector<Guard> guards = {
                host_guard(policy.host, HostUse::drop, Hostless::http10_passes),
                unasked_guard("Text drop"), drop_origin_guard(origins)};
            // Without a key there is nothing to ask for, so this guard is left out; the one below
            // still receives the empty key.
            if (!policy.drop_key.empty())
                guards.push_back(drop_key_guard(policy.drop_key, policy.query_split));
            // Runs last, so with a key set a request has already met the key guard.
            guards.push_back(unmarked_browser_guard(origins, policy.drop_key, policy.query_split));
            return guards;
        }
        case RouteUse::drop_confirm:
            // The button's post carries its token instead of the drop key: only a request that
            // passed the drop's guards got one.
            return {host_guard(policy.host, HostUse::settings), unasked_guard("Text drop"),
                    same_origin_guard(), embedded_guard("Text drop")};
        case RouteUse::device_asset:
            return {host_guard(policy.host, HostUse::drop, Hostless::http10_passes)};
    }
    return {};
}

}  // namespace oxu::web
