// Which browser pages may drop text: a page of this program's own origin, a page the user
// listed in `allowed_origins`, and the user's own typing. Requests that no browser sent for a
// page (curl, scripts, devices) carry none of the headers looked at here and always pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/guards/refusal.h"
#include "web/http/form_items.h"
#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

struct DropOriginPolicy {
    // Serialized origins of trusted pages ("https://dash.example"), or "null" for pages opened
    // from a file; compared as origins (scheme and name without regard to case, default ports
    // filled in). Entries that are not origins never match.
    std::vector<std::string> allowed_origins;
};

// The origin ("http://name:port") of a Referer URL, without its path, query or fragment;
// nothing when it has none (not an http:// or https:// URL).
std::optional<std::string> referer_origin(std::string_view referer);

// True when `origin` is one of `allowed_origins`.
bool is_allowed_origin(std::string_view origin, const std::vector<std::string>& allowed_origins);

// Nothing when `request` may drop text; otherwise the warning to log. The first header present
// decides whether a browser sent it for a page of another origin:
// 1. Sec-Fetch-Site: anything but one "same-origin" or "none" is refused;
// 2. else Origin: one value, this request's own origin (is_own_origin), or refused;
// 3. else Referer: one value whose origin is this request's own, or refused.
// A request refused so passes all the same when the page's origin (its Origin header, else its
// Referer's origin) is allowed. (A browser's request must also pass the Host rule for browsers,
// web/guards/host_rule.h, which keeps out pages whose own name was pointed at this computer.) A
// warning shows the Referer's origin only, never its path or query.
std::optional<std::string> drop_origin_refusal(const RequestView& request,
                                               const DropOriginPolicy& policy);

// The guard: logs the refusal as a warning and fails the request with 403.
Guard drop_origin_guard(DropOriginPolicy policy);

// Nothing unless `request` is a browser's load without fetch metadata (RequestKind::
// unmarked_browser, web/guards/request_kind.h): any page the browser shows could have sent it.
// Such a request passes only with the drop key (`drop_key` set, and drop_key_refusal finds
// none in the query split `split`) or from a page whose origin (Origin, else the Referer's) is
// allowed; otherwise the refusal: the warning "Text drop from <address> refused: a browser sent it
// without fetch metadata, ..." and a paragraph that says how to drop from a device and that the
// drop key lets a browser's request through.
std::optional<Refusal> unmarked_browser_refusal(const RequestView& request,
                                                const DropOriginPolicy& policy,
                                                std::string_view drop_key, QuerySplit split);

// The guard: logs the refusal's warning and fails the request with the 403 page that carries its
// paragraph.
Guard unmarked_browser_guard(DropOriginPolicy policy, std::string drop_key, QuerySplit split);

}  // namespace oxu::web
