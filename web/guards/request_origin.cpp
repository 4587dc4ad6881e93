#include "web/guards/request_origin.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/host_name.h"
#include "web/guards/authority.h"
#include "web/http/log.h"

namespace oxu::web {

namespace {

constexpr unsigned kForbidden = 403;
// Header values shown in a warning are cut here: a 16 KiB header has no place in the log.
constexpr std::size_t kShownLength = 200;

std::string_view without_trailing_dot(std::string_view name) {
    if (name.size() > 1 && name.back() == '.')
        name.remove_suffix(1);
    return name;
}

// Host names: "example.com." and "example.com" are one name.
bool same_name(std::string_view a, std::string_view b) {
    return equal_ignoring_case(without_trailing_dot(a), without_trailing_dot(b));
}

// A header value as it may stand in the log: control bytes replaced, long values cut.
std::string shown(std::string_view value) {
    std::string out;
    for (char c : value.substr(0, kShownLength)) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (value.size() > kShownLength)
        out += "...";
    return out;
}

std::vector<std::string_view> header_values(const RequestView& request, std::string_view name) {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : request.headers) {
        if (equal_ignoring_case(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

Guard refusing_guard(std::function<std::optional<std::string>(const RequestView&)> check) {
    return
        [check = std::move(check)](const RequestView& request, Log& log) -> std::optional<Failure> {
            if (std::optional<std::string> warning = check(request)) {
                log.warning(*warning);
                return Failure{kForbidden};
            }
            return std::nullopt;
        };
}

}  // namespace

bool is_allowed_host(std::string_view name, bool ip_literal, const HostPolicy& policy) {
    if (ip_literal || same_name(name, "localhost"))
        return true;
    if (policy.own_name && !policy.own_name->empty()) {
        const std::string_view own = without_trailing_dot(*policy.own_name);
        if (same_name(name, own) || same_name(name, std::string(own) + ".local"))
            return true;
    }
    return std::any_of(policy.allowed_hosts.begin(), policy.allowed_hosts.end(),
                       [&](const std::string& allowed) { return same_name(name, allowed); });
}

std::optional<std::string> host_refusal(const RequestView& request, const HostPolicy& policy) {
    const std::vector<std::string_view> hosts = header_values(request, "Host");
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

std::optional<std::string> cross_site_refusal(const RequestView& request) {
    const std::vector<std::string_view> fetch_sites = header_values(request, "Sec-Fetch-Site");
    if (!fetch_sites.empty()) {
        if (fetch_sites.size() == 1 && (equal_ignoring_case(fetch_sites.front(), "same-origin") ||
                                        equal_ignoring_case(fetch_sites.front(), "none"))) {
            return std::nullopt;
        }
        std::string values;
        for (std::string_view value : fetch_sites)
            values += (values.empty() ? "'" : ", '") + shown(value) + "'";
        return "Cross-site " + std::string(request.method) + " refused: Sec-Fetch-Site is " +
               values + ".";
    }
    const std::vector<std::string_view> origins = header_values(request, "Origin");
    if (origins.empty())
        return std::nullopt;
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    if (origins.size() == 1 && hosts.size() == 1) {
        const std::optional<Authority> origin = parse_origin(origins.front());
        // This server speaks plain HTTP: its own pages are always http:// origins.
        std::optional<Authority> host = parse_host_header(hosts.front());
        if (host)
            host->scheme = "http";
        if (origin && host && same_authority(*origin, *host))
            return std::nullopt;
    }
    return "Cross-origin " + std::string(request.method) + " refused: Origin '" +
           shown(origins.front()) + "' is not the Host '" +
           (hosts.empty() ? std::string() : shown(hosts.front())) + "'.";
}

Guard host_guard(HostPolicy policy) {
    return refusing_guard([policy = std::move(policy)](const RequestView& request) {
        return host_refusal(request, policy);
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
