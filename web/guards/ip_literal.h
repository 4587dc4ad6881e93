// IP address literals as they stand in a URL's host or a Host header.
#pragma once

#include <string_view>

namespace oxu::web {

// Dotted decimal: four parts of one to three digits, none above 255, no leading zeros.
bool is_ipv4_literal(std::string_view text);

// Text made only of hexadecimal digits, colons and dots, with at least one colon: the shape
// of an IPv6 address (without brackets or zone). The system parsers differ in what else they
// take (zones, surrounding blanks, "a.b.c.d:port" on Windows), so callers check this first.
bool has_ipv6_shape(std::string_view text);

// An IPv6 address in its textual forms (hexadecimal groups, "::", an embedded dotted IPv4
// part), without brackets and without a zone.
bool is_ipv6_literal(std::string_view text);

// True for the literals by which a browser reaches this computer without treating it as this
// computer (and so without sending its fetch headers), and which no device on a network uses to
// address another: IPv4 "this network" addresses (0.0.0.0/8), the IPv6 unspecified address
// "::", and the IPv6 forms that carry an IPv4 address (IPv4-mapped "::ffff:a.b.c.d" and
// IPv4-compatible "::a.b.c.d"). `text` is an IPv4 or IPv6 literal as above; other text is not.
bool is_indirect_address(std::string_view text);

}  // namespace oxu::web
