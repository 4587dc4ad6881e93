/*
 * Turns the text of a Host or Origin header into an Authority, or into nothing when the text does
 * not fit. parse_origin cuts off the scheme, which fixes the default port, and passes what follows
 * to parse_host_header, so both headers go through one grammar. A Host header's result keeps an
 * empty scheme, so same_authority finds it unequal to any parsed origin until a caller fills the
 * scheme in.
 */
#include "web/guards/authority.h"

#include <algorithm>

#include "platform/ascii.h"
#include "web/guards/ip_literal.h"

namespace oxu::web {

namespace {

// The characters of a registered name: unreserved, percent-escapes and sub-delimiters.
bool is_name_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

std::optional<std::uint16_t> parse_port(std::string_view digits, std::uint16_t default_port) {
    if (digits.empty())
        return default_port;
    // Five digits make at most 99999, so the sum below cannot overflow. Leading zeros count
    // towards the five: "00080" is port 80, "000080" is refused.
    if (digits.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<Authority> parse_host_header(std::string_view text, std::uint16_t default_port) {
    Authority authority;
    std::string_view rest;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view inside = text.substr(1, close - 1);
        if (!is_ipv6_literal(inside))
            return std::nullopt;
        authority.name = std::string(inside);
        authority.ip_literal = true;
        rest = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        // Without a colon, npos makes this the whole text. An IPv6 literal without brackets fails
        // here or at the port: "::1" has an empty name.
        const std::string_view name = text.substr(0, colon);
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char))
            return std::nullopt;
        authority.name = std::string(name);
        authority.ip_literal = is_ipv4_literal(name);
        // The colon stays in `rest`, as it does after a bracket. "a:1:2" leaves ":1:2", whose
        // second colon parse_port refuses.
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    // Only the bracketed form can fail here, as in "[::1]80".
    if (!rest.empty() && rest.front() != ':')
        return std::nullopt;
    const std::optional<std::uint16_t> port =
        parse_port(rest.empty() ? rest : rest.substr(1), default_port);
    if (!port)
        return std::nullopt;
    authority.port = *port;
    return authority;
}

std::optional<Authority> parse_origin(std::string_view text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    std::string scheme(text.substr(0, separator));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ascii_lower);
    std::uint16_t default_port = 0;
    if (scheme == "http") {
        default_port = 80;
    } else if (scheme == "https") {
        default_port = 443;
    } else {
        return std::nullopt;
    }
    // A Host header's grammar is an origin's authority; the characters it refuses ("/", "@",
    // "?", "#") are those of a path, user information, a query or a fragment.
    std::optional<Authority> authority =
        parse_host_header(text.substr(separator + 3), default_port);
    if (authority)
        authority->scheme = std::move(scheme);
    return authority;
}

bool same_authority(const Authority& a, const Authority& b) {
    // Names are compared as text, so "::1" and "0:0:0:0:0:0:0:1" count as different.
    return a.scheme == b.scheme && a.port == b.port && equal_ignoring_case(a.name, b.name);
}

}  // namespace oxu::web
