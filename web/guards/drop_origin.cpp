/*
 * Decides whether a text drop may write, judging by the headers a browser attaches, and turns each
 * decision into a guard. One check looks for a sign that the page belongs to another origin, and
 * the list of allowed origins can then overrule it. A request with none of the three headers
 * passes that check; the other one takes up the requests that request_kind marks as an unmarked
 * browser's and asks them for the drop key or an allowed page. Both checks read the page's origin
 * in the same way.
 */
#include "web/guards/drop_origin.h"

#include <algorithm>

#include "web/guards/authority.h"
#include "web/guards/client_address.h"
#include "web/guards/drop_key.h"
#include "web/guards/header_values.h"
#include "web/guards/refusal.h"
#include "web/guards/request_kind.h"
#include "web/guards/request_origin.h"
#include "web/http/error_page.h"

namespace oxu::web {

namespace {

// The one value of header `name`; nothing when it is absent or repeated.
std::optional<std::string_view> only_value(const RequestView& request, std::string_view name) {
    const std::vector<std::string_view> values = header_values(request, name);
    // A repeated header counts as no value, since nothing tells which copy the browser meant.
    if (values.size() != 1)
        return std::nullopt;
    return values.front();
}

// The origin of the page a browser sent `request` for, as far as it says: its Origin header,
// else its Referer's origin.
std::optional<std::string> page_origin(const RequestView& request) {
    // Presence is tested before the value, so a repeated Origin yields nothing instead of falling
    // through to the Referer. An Origin of "null" is returned as it stands, which lets an allowed
    // "null" entry match it.
    if (!header_values(request, "Origin").empty()) {
        if (std::optional<std::string_view> origin = only_value(request, "Origin"))
            return std::string(*origin);
        return std::nullopt;
    }
    if (std::optional<std::string_view> referer = only_value(request, "Referer"))
        return referer_origin(*referer);
    return std::nullopt;
}

std::string shown_host(const RequestView& request) {
    const std::vector<std::string_view> hosts = header_values(request, "Host");
    return hosts.empty() ? std::string() : shown(hosts.front());
}

// Why a browser's request counts as sent for a page of another origin; nothing when it does not.
std::optional<std::string> foreign_page(const RequestView& request) {
    // An answer here is final: Origin and Referer are not looked at, even if they disagree.
    // Without one, the next header decides.
    if (const std::optional<bool> allowed = fetch_site_allows(request)) {
        if (*allowed)
            return std::nullopt;
        return "Sec-Fetch-Site is " + shown_fetch_sites(request);
    }
    const std::vector<std::string_view> origins = header_values(request, "Origin");
    if (!origins.empty()) {
        // The count matters as well as the value: two Origin headers are refused even when the
        // first is this request's own.
        if (origins.size() == 1 && is_own_origin(origins.front(), request))
            return std::nullopt;
        return "Origin '" + shown(origins.front()) + "' is not the Host '" + shown_host(request) +
               "'";
    }
    const std::vector<std::string_view> referers = header_values(request, "Referer");
    // front() needs at least one Referer. drop_origin_refusal calls this function only when one of
    // the three headers is present, so once the two above are ruled out it must be the Referer; a
    // new caller has to keep that condition.
    const std::optional<std::string> origin = referer_origin(referers.front());
    if (referers.size() == 1 && origin && is_own_origin(*origin, request))
        return std::nullopt;
    return "the Referer's origin '" + (origin ? shown(*origin) : std::string("(none)")) +
           "' is not the Host '" + shown_host(request) + "'";
}

}  // namespace

std::optional<std::string> referer_origin(std::string_view referer) {
    const std::size_t separator = referer.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = referer.find_first_of("/?#", separator + 3);
    const std::string_view origin = referer.substr(0, end);
    if (!parse_origin(origin))
        return std::nullopt;
    return std::string(origin);
}

bool is_allowed_origin(std::string_view origin, const std::vector<std::string>& allowed_origins) {
    const std::optional<Authority> parsed = parse_origin(origin);
    return std::any_of(allowed_origins.begin(), allowed_origins.end(),
                       [&](const std::string& allowed) {
                           // "null" has no scheme or name to parse, so it is compared as plain
                           // text and matches nothing but itself.
                           if (allowed == "null" || origin == "null")
                               return allowed == origin;
                           const std::optional<Authority> trusted = parse_origin(allowed);
                           // Both sides must have parsed: an origin that does not parse must not
                           // equal a list entry that does not parse either.
                           return parsed && trusted && same_authority(*parsed, *trusted);
                       });
}

std::optional<std::string> drop_origin_refusal(const RequestView& request,
                                               const DropOriginPolicy& policy) {
    if (header_values(request, "Sec-Fetch-Site").empty() &&
        header_values(request, "Origin").empty() && header_values(request, "Referer").empty()) {
        return std::nullopt;
    }
    if (std::optional<std::string> foreign = foreign_page(request)) {
        // The list is consulted after the refusal is found, so an allowed page passes even when
        // Sec-Fetch-Site calls it foreign. A request that names no single origin cannot be matched
        // and stays refused.
        const std::optional<std::string> page = page_origin(request);
        if (!page || !is_allowed_origin(*page, policy.allowed_origins)) {
            return "Text drop from a page of another site refused: " + *foreign +
                   "; add the page's origin to `allowed_origins` to let it drop text.";
        }
    }
    return std::nullopt;
}

Guard drop_origin_guard(DropOriginPolicy policy) {
    return refusing_guard([policy = std::move(policy)](const RequestView& request) {
        return drop_origin_refusal(request, policy);
    });
}

std::optional<Refusal> unmarked_browser_refusal(const RequestView& request,
                                                const DropOriginPolicy& policy,
                                                std::string_view drop_key, QuerySplit split) {
    if (request_kind(request) != RequestKind::unmarked_browser)
        return std::nullopt;
    // The empty key is ruled out first because drop_key_refusal also returns nothing when no key
    // is set, which would let each unmarked request through here.
    if (!drop_key.empty() && !drop_key_refusal(request, drop_key, split))
        return std::nullopt;
    if (const std::optional<std::string> page = page_origin(request);
        page && is_allowed_origin(*page, policy.allowed_origins))
        return std::nullopt;
    std::optional<std::string_view> peer;
    if (request.peer)
        peer = *request.peer;
    // The address serves the log line alone; it has no part in the decision.
    const std::string client = choose_client_address(peer, request.header("X-Real-IP")).address;
    std::string paragraph;
    // The paragraph is written as HTML, so `&` and `<` stand in it as entities, while the warning
    // below is plain text for the log.
    paragraph.append("A web browser sent this text drop without saying which page sent it, so")
        .append(kErrorPageBreak)
        .append("any page open in it could have: nothing was written.")
        .append(kErrorPageBreak)
        .append("Devices and scripts (curl, PowerShell, a stream deck) drop text as they did.")
        .append(kErrorPageBreak)
        .append("A browser's request drops text with the drop key: set drop_key in oxu_pyrel.toml")
        .append(kErrorPageBreak)
        .append("and add &amp;key=&lt;the key&gt; to the address. Opened as a page, the address")
        .append(kErrorPageBreak)
        .append("asks before it writes.");
    return Refusal{"Text drop from " + client +
                       " refused: a browser sent it without fetch metadata, so any page could "
                       "have; a browser's request needs the drop key (`drop_key`).",
                   std::move(paragraph)};
}

Guard unmarked_browser_guard(DropOriginPolicy policy, std::string drop_key, QuerySplit split) {
    // The closure owns the policy and the key, as the guard outlives this call; the key is passed
    // on as a view of that copy.
    return explaining_guard([policy = std::move(policy), drop_key = std::move(drop_key),
                             split](const RequestView& request) {
        return unmarked_browser_refusal(request, policy, drop_key, split);
    });
}

}  // namespace oxu::web
