// Who may reach the settings routes: the host a request is addressed to (against DNS
// rebinding) and the site a browser sent it from (against cross-site form posts).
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

// True when a request addressed to host `name` (no port) may be served: an IP literal other
// than those is_indirect_address names (web/guards/ip_literal.h); "localhost"; the computer's
// own name alone or followed by ".local"; a name of one label ("printer"); a name under
// ".local", ".lan", ".home.arpa" or ".internal"; or one of the allowed hosts. Names compare
// without regard to case and without one trailing dot. These are the names a device on the
// local network uses; a name a site's owner can point at this computer (DNS rebinding) is none
// of them unless the user listed it.
bool is_allowed_host(std::string_view name, bool ip_literal, const HostPolicy& policy);

// What a request without a Host header gets.
enum class Hostless {
    refused,       // always
    http10_passes  // an HTTP/1.0 request passes (old devices leave it out; no browser does)
};

// Nothing when `request` may be served under `policy`; otherwise the warning to log. A request
// with more than one Host header, or with one that names no host, is refused too, and so is one
// without a Host header unless `hostless` lets it pass.
std::optional<std::string> host_refusal(const RequestView& request, const HostPolicy& policy,
                                        Hostless hostless = Hostless::refused);

// What the Sec-Fetch-Site header of `request` says: nothing without one (not a browser, or one
// that does not send it); true for exactly one, "same-origin" (a page of this origin) or "none"
// (the user's own typing or bookmark), without regard to case; false otherwise (another site,
// or more than one value).
std::optional<bool> fetch_site_allows(const RequestView& request);

// Every Sec-Fetch-Site value of `request` as a warning shows them: 'cross-site', 'none'.
std::string shown_fetch_sites(const RequestView& request);

// True when `origin` (a serialized origin, as an Origin header carries it) is the origin of
// `request` itself: http://, with the host and port of its one Host header (names compared
// without regard to case, default ports filled in). "null" and https:// never are.
bool is_own_origin(std::string_view origin, const RequestView& request);

// Nothing when `request` is not a cross-site browser request; otherwise the warning to log.
// With Sec-Fetch-Site present, only "same-origin" and "none" pass. Without it, an Origin header
// must be http:// with the same host and port as the Host header ("null" never is). A request
// with neither header (curl, scripts) passes.
std::optional<std::string> cross_site_refusal(const RequestView& request);

// Guards for the routes: each logs its refusal as a warning and fails the request with 403.
Guard host_guard(HostPolicy policy, Hostless hostless = Hostless::refused);
Guard same_origin_guard();

// The policy of this process: its computer name and the configured names.
HostPolicy process_host_policy(std::vector<std::string> allowed_hosts);

}  // namespace oxu::web
