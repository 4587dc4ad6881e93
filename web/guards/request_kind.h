// What kind of request this is, as far as its headers tell: a device or script, a browser's
// navigation, a load that nobody asked for (prefetch, prerender, preview), an image load, a
// browser's load that does not say which page asked for it. One pure reading of the headers;
// the routes decide what each kind may do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

enum class RequestKind {
    // A browser fetching ahead of the user: a `Sec-Purpose`, `Purpose`, `X-Purpose` or `X-Moz`
    // header that names "prefetch", "prerender" or "preview" (speculation rules,
    // <link rel=prefetch>, a link preview). Nobody asked for it.
    speculative,
    // A browser loading an image: `Sec-Fetch-Dest: image`, or an `Accept` header whose first
    // media type is an image type (browsers send the latter to every address).
    image,
    // A browser loading a page: `Sec-Fetch-Mode: navigate`, or, without any `Sec-Fetch-Mode`
    // (an address that the browser does not trust, to which it sends no fetch headers),
    // `Upgrade-Insecure-Requests: 1`. Typed addresses, links, bookmarks, forms, frames, new
    // windows, redirects and refreshes all are.
    navigation,
    // A browser's load that carries no fetch metadata (no `Sec-Fetch-*` header at all), as
    // browsers send to addresses they do not trust (the network address, the computer's own
    // name): a `User-Agent` that starts with "Mozilla/" and an `Accept-Language` header. A
    // page's fetch(), <script>, stylesheet, media or preload: any page the browser shows may
    // have sent it. Devices and scripts send no such pair (PowerShell's agent starts with
    // "Mozilla/" but it sends no `Accept-Language`).
    unmarked_browser,
    // Anything else: a device, a script, curl, or a page's fetch() with fetch metadata.
    plain,
};

// The kind of `request`, the first that fits in the order above. Header names and the values
// looked at compare without regard to case; every value of a repeated header counts.
RequestKind request_kind(const RequestView& request);

// True when a browser sent `request`, whatever for: a `User-Agent` that starts with "Mozilla/"
// together with an `Accept-Language` header, or any `Sec-Fetch-Site`, `Origin` or `Referer`
// header (which only browsers send for a page). Devices and scripts (curl, wget, PowerShell,
// Node and Python clients) show none of these.
bool from_browser(const RequestView& request);

// Nothing when `request` may go on to a route that changes something; otherwise the warning
// to log, "<what> refused: ...", naming the kind and the header that showed it. Speculative
// and image requests are refused: a page can make a browser send either without a click.
std::optional<std::string> unasked_refusal(const RequestView& request, std::string_view what);

// Nothing when `request` is a top-level document load or says nothing of where it goes;
// otherwise the warning to log, "<what> refused: ...". A `Sec-Fetch-Dest` other than exactly
// one "document" is a frame, a script or another embedded load, as a page of another site
// makes them (a post from a framed page is same-origin with the page it frames).
std::optional<std::string> embedded_refusal(const RequestView& request, std::string_view what);

// The guards: each logs its refusal as a warning and fails the request with 403.
Guard unasked_guard(std::string what);
Guard embedded_guard(std::string what);

}  // namespace oxu::web
