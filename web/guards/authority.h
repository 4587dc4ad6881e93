// The host and port that a Host header or an Origin header names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxu::web {

struct Authority {
    std::string scheme;      // "http" or "https" for an origin, lower case; empty for a Host header
    std::string name;        // as written, without brackets around an IPv6 literal
    std::uint16_t port = 0;  // as written, or the scheme's default
    bool ip_literal = false;  // dotted IPv4, or an IPv6 literal that stood in brackets
};

// "name" or "name:port" of a Host header; a missing or empty port is `default_port`. Nothing
// when the text is not one: empty, a port that is not a decimal number up to 65535, a bracket
// that does not hold an IPv6 literal, or a character that no host name holds.
std::optional<Authority> parse_host_header(std::string_view text, std::uint16_t default_port = 80);

// A serialized origin, "http://name[:port]" or "https://name[:port]" (default ports 80 and
// 443). Nothing for "null", for any other scheme, or for text that is not an origin (a path,
// user information, a bad name or port).
std::optional<Authority> parse_origin(std::string_view text);

// Same scheme, same name (without regard to case) and same port.
bool same_authority(const Authority& a, const Authority& b);

}  // namespace oxu::web
