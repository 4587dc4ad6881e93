// Which site a browser sent a request from, against cross-site form posts. (The host a request
// is addressed to, against DNS rebinding, is web/guards/host_rule.h's.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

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

// The guard: logs its refusal as a warning and fails the request with 403.
Guard same_origin_guard();

}  // namespace oxu::web
