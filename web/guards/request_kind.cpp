/*
 * Sorts a request into one kind from its headers alone and builds the refusals that rest on them.
 * request_kind runs small header tests in a fixed order and stops at the first that fits, so an
 * earlier test hides the later ones. unasked_refusal repeats the winning test to name the header
 * in its warning, and embedded_refusal looks at Sec-Fetch-Dest by itself. Two guards wrap these
 * refusals with a fixed action name; nothing is stored between requests.
 */
#include "web/guards/request_kind.h"

#include <algorithm>
#include <vector>

#include "platform/ascii.h"
#include "web/guards/header_values.h"
#include "web/guards/refusal.h"

namespace oxu::web {

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view word) {
    if (word.size() > text.size())
        return false;
    // Adding to the position instead of subtracting from the text's size keeps the unsigned
    // arithmetic from wrapping.
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (equal_ignoring_case(text.substr(at, word.size()), word))
            return true;
    }
    return false;
}

// The headers by which browsers mark a load that runs ahead of the user, and the words in them
// that name one.
constexpr std::string_view kPurposeHeaders[] = {"Sec-Purpose", "Purpose", "X-Purpose", "X-Moz"};
constexpr std::string_view kSpeculativeWords[] = {"prefetch", "prerender", "preview"};

struct Marked {
    std::string_view header;
    std::string_view value;
};

// The first header value that names a speculative load, if any.
std::optional<Marked> speculative_mark(const RequestView& request) {
    // Headers are tried in the order of the table, so Sec-Purpose wins over X-Moz when both match.
    // The word may stand anywhere: "prefetch;prerender" matches without being parsed.
    for (std::string_view name : kPurposeHeaders) {
        for (std::string_view value : header_values(request, name)) {
            for (std::string_view word : kSpeculativeWords) {
                if (contains_ignoring_case(value, word))
                    return Marked{name, value};
            }
        }
    }
    return std::nullopt;
}

bool has_fetch_metadata(const RequestView& request) {
    constexpr std::string_view kPrefix = "Sec-Fetch-";
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return header.first.size() > kPrefix.size() &&
               equal_ignoring_case(header.first.substr(0, kPrefix.size()), kPrefix);
    });
}

// A browser's own User-Agent and the language list that browsers, and no device or script, send.
bool has_browser_agent(const RequestView& request) {
    constexpr std::string_view kMozilla = "Mozilla/";
    const std::vector<std::string_view> agents = header_values(request, "User-Agent");
    const bool mozilla = std::any_of(agents.begin(), agents.end(), [&](std::string_view agent) {
        return agent.size() >= kMozilla.size() &&
               equal_ignoring_case(agent.substr(0, kMozilla.size()), kMozilla);
    });
    return mozilla && !header_values(request, "Accept-Language").empty();
}

bool any_value_is(const RequestView& request, std::string_view name, std::string_view wanted) {
    const std::vector<std::string_view> values = header_values(request, name);
    return std::any_of(values.begin(), values.end(), [&](std::string_view value) {
        return equal_ignoring_case(trim(value), wanted);
    });
}

// The first media type of the first Accept header, without its parameters.
std::string_view first_accepted(const RequestView& request) {
    const std::optional<std::string_view> accept = request.header("Accept");
    if (!accept)
        return {};
    std::string_view first = accept->substr(0, accept->find(','));
    return trim(first.substr(0, first.find(';')));
}

bool is_image_type(std::string_view media_type) {
    constexpr std::string_view kImage = "image/";
    return media_type.size() > kImage.size() &&
           equal_ignoring_case(media_type.substr(0, kImage.size()), kImage);
}

}  // namespace

RequestKind request_kind(const RequestView& request) {
    // This comes before the image and navigation tests because a prefetched page may also carry
    // Sec-Fetch-Mode: navigate and would otherwise pass as a navigation.
    if (speculative_mark(request))
        return RequestKind::speculative;
    if (any_value_is(request, "Sec-Fetch-Dest", "image") || is_image_type(first_accepted(request)))
        return RequestKind::image;
    // Once Sec-Fetch-Mode is present it decides alone: with "cors" the request is plain even if
    // Upgrade-Insecure-Requests is 1.
    if (!header_values(request, "Sec-Fetch-Mode").empty()) {
        return any_value_is(request, "Sec-Fetch-Mode", "navigate") ? RequestKind::navigation
                                                                   : RequestKind::plain;
    }
    if (any_value_is(request, "Upgrade-Insecure-Requests", "1"))
        return RequestKind::navigation;
    // Sec-Fetch-Mode is known to be absent here, but a lone Sec-Fetch-Site still makes the request
    // plain.
    if (!has_fetch_metadata(request) && has_browser_agent(request))
        return RequestKind::unmarked_browser;
    return RequestKind::plain;
}

bool from_browser(const RequestView& request) {
    return has_browser_agent(request) || !header_values(request, "Sec-Fetch-Site").empty() ||
           !header_values(request, "Origin").empty() || !header_values(request, "Referer").empty();
}

std::optional<std::string> unasked_refusal(const RequestView& request, std::string_view what) {
    switch (request_kind(request)) {
        case RequestKind::speculative: {
            // request_kind gave speculative only because speculative_mark found a value in this
            // same request, so the optional is never empty here.
            const Marked mark = *speculative_mark(request);
            return std::string(what) + " refused: a browser's prefetch, prerender or preview (" +
                   std::string(mark.header) + " '" + shown(mark.value) + "') changes nothing.";
        }
        case RequestKind::image:
            return std::string(what) + " refused: a browser's image load (" +
                   (any_value_is(request, "Sec-Fetch-Dest", "image")
                        ? std::string("Sec-Fetch-Dest 'image'")
                        : "Accept '" + shown(first_accepted(request)) + "'") +
                   ") changes nothing.";
        case RequestKind::navigation:
        // Unmarked browser loads pass this check; the drop route has a guard of its own for them.
        case RequestKind::unmarked_browser:
        case RequestKind::plain:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> embedded_refusal(const RequestView& request, std::string_view what) {
    const std::vector<std::string_view> dests = header_values(request, "Sec-Fetch-Dest");
    if (dests.empty() || (dests.size() == 1 && equal_ignoring_case(dests.front(), "document")))
        return std::nullopt;
    std::string shown_dests;
    // The empty test adds the separator from the second value on: iframe and script become
    // 'iframe', 'script'.
    for (std::string_view value : dests)
        shown_dests += (shown_dests.empty() ? "'" : ", '") + shown(value) + "'";
    return std::string(what) + " refused: Sec-Fetch-Dest is " + shown_dests +
           ", not a page of its own.";
}

Guard unasked_guard(std::string what) {
    return refusing_guard([what = std::move(what)](const RequestView& request) {
        return unasked_refusal(request, what);
    });
}

Guard embedded_guard(std::string what) {
    return refusing_guard([what = std::move(what)](const RequestView& request) {
        return embedded_refusal(request, what);
    });
}

}  // namespace oxu::web
