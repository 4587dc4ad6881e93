#include "web/guards/request_origin.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/host_name.h"
#include "web/guards/authority.h"
#include "web/guards/header_values.h"
#include "web/guards/ip_literal.h"
#include "web/guards/refusal.h"
#include "web/http/log.h"

namespace oxu::web {

namespace {

std::string_view without_trailing_dot(std::string_view name) {
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    return name;
}

// Host names: "example.com." and "example.com" are one name.
bool same_name(std::string_view a, std::string_view b) {
    return equal_ignoring_case(without_trailing_dot(a), without_trailing_dot(b));
}

}  // namespace

// True when `name` ends in "." and `suffix` with at least one label before it.
bool is_under(std::string_view name, std::string_view suffix) {
    name = without_trailing_dot(name);
    return name.size() > suffix.size() + 1 &&
           equal_ignoring_case(name.substr(name.size() - suffix.size()), suffix) &&
           name[name.size() - suffix.size() - 1] == '.' &&
           name[name.size() - suffix.size() - 2] != '.';
}

// The names of local networks: no site's owner can point one of them at this computer.
constexpr std::string_view kLocalSuffixes[] = {"local", "lan", "home.arpa", "internal"};

bool is_allowed_host(std::string_view name, bool ip_literal, const HostPolicy& policy) {
    if (ip_literal)
        return !is_indirect_address(name);
    if (same_name(name, "localhost"))
        return true;
    const std::string_view bare = without_trailing_dot(name);
    if (!bare.empty() && bare != "." && bare.find('.') == std::string_view::npos)
        return true;
    if (std::any_of(std::begin(kLocalSuffixes), std::end(kLocalSuffixes),
                    [&](std::string_view suffix) { return is_under(name, suffix); }))
        return true;
    if (policy.own_name && !policy.own_name->empty()) {
        const std::string_view own = without_trailing_dot(*policy.own_name);
        if (same_name(name, own) || same_name(name, std::string(own) + ".local"))
            return true;
    }
    return std::any_of(policy.allowed_hosts.begin(), policy.allowed_hosts.end(),
                       [&](const std::string& allowed) { return same_name(name, allowed); });
}

std::optional<std::string> host_refusal(const RequestView& request, const HostPolicy& policy,
                                        Hostless hostless) {
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    if (hosts.empty() && hostless == Hostless::http10_passes && request.version == 10)
        return std::nullopt;
    if (hosts.empty())
        return "A request without a Host header is refused; HTTP/1.1 requires one.";
    if (hosts.size() > 1)
        return "A request with " + std::to_string(hosts.size()) + " Host headers is refused.";
    const std::optional<Authority> host = parse_host_header(hosts.front());
    if (!host)
        return "Host header '" + shown(hosts.front()) + "' names no host; refused.";
    if (is_allowed_host(host->name, host->ip_literal, policy))
        return std::nullopt;
    return "Host '" + shown(host->name) +
           "' is not allowed; add it to `allowed_hosts` to serve it.";
}

std::optional<bool> fetch_site_allows(const RequestView& request) {
    const std::vector<std::string_view> fetch_sites = header_values(request, "Sec-Fetch-Site");
    if (fetch_sites.empty())
        return std::nullopt;
    return fetch_sites.size() == 1 && (equal_ignoring_case(fetch_sites.front(), "same-origin") ||
                                       equal_ignoring_case(fetch_sites.front(), "none"));
}

std::string shown_fetch_sites(const RequestView& request) {
    std::string values;
    for (std::string_view value : header_values(request, "Sec-Fetch-Site"))
        values += (values.empty() ? "'" : ", '") + shown(value) + "'";
    return values;
}

bool is_own_origin(std::string_view origin, const RequestView& request) {
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    if (hosts.size() != 1)
        return false;
    const std::optional<Authority> parsed = parse_origin(origin);
    // This server speaks plain HTTP: its own pages are always http:// origins.
    std::optional<Authority> host = parse_host_header(hosts.front());
    if (host)
        host->scheme = "http";
    return parsed && host && same_authority(*parsed, *host);
}

std::optional<std::string> cross_site_refusal(const RequestView& request) {
    if (const std::optional<bool> allowed = fetch_site_allows(request)) {
        if (*allowed)
            return std::nullopt;
        return "Cross-site " + std::string(request.method) + " refused: Sec-Fetch-Site is " +
               shown_fetch_sites(request) + ".";
    }
    const std::vector<std::string_view> origins = header_values(request, "Origin");
    if (origins.empty())
        return std::nullopt;
    if (origins.size() == 1 && is_own_origin(origins.front(), request))
        return std::nullopt;
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    return "Cross-origin " + std::string(request.method) + " refused: Origin '" +
           shown(origins.front()) + "' is not the Host '" +
           (hosts.empty() ? std::string() : shown(hosts.front())) + "'.";
}

Guard host_guard(HostPolicy policy, Hostless hostless) {
    return refusing_guard([policy = std::move(policy), hostless](const RequestView& request) {
        return host_refusal(request, policy, hostless);
    });
}

Guard same_origin_guard() {
    return refusing_guard(cross_site_refusal);
}

HostPolicy process_host_policy(std::vector<std::string> allowed_hosts) {
    HostPolicy policy;
    if (Result<std::string> name = host_name())
        policy.own_name = std::move(*name);
    policy.allowed_hosts = std::move(allowed_hosts);
    return policy;
}

}  // namespace oxu::web
