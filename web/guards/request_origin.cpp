/*
 * Decides whether a request comes from this server's own pages and refuses it when a browser's
 * headers say otherwise. cross_site_refusal lets Sec-Fetch-Site settle the matter when present and
 * falls back to comparing Origin with Host; same_origin_guard makes a guard of it. The method is
 * used only in the warning's text, so the route decides which requests are checked.
 */
#include "web/guards/request_origin.h"

#include <algorithm>

#include "platform/ascii.h"
#include "web/guards/authority.h"
#include "web/guards/header_values.h"
#include "web/guards/refusal.h"

namespace oxu::web {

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
    // No Host, or several, leaves nothing definite to compare with, so no origin counts as own.
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    if (hosts.size() != 1)
        return false;
    const std::optional<Authority> parsed = parse_origin(origin);
    // This server speaks plain HTTP: its own pages are always http:// origins.
    std::optional<Authority> host = parse_host_header(hosts.front());
    // The scheme must be set before the comparison, since a Host header carries none.
    if (host)
        host->scheme = "http";
    return parsed && host && same_authority(*parsed, *host);
}

std::optional<std::string> cross_site_refusal(const RequestView& request) {
    // The condition tests whether the header was there at all; the inner one tests its verdict.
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
    // Read only for the warning, where a missing Host shows as ''.
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    return "Cross-origin " + std::string(request.method) + " refused: Origin '" +
           shown(origins.front()) + "' is not the Host '" +
           (hosts.empty() ? std::string() : shown(hosts.front())) + "'.";
}

Guard same_origin_guard() {
    return refusing_guard(cross_site_refusal);
}

}  // namespace oxu::web
