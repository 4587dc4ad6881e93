// Addresses and networks in CIDR form, as the user lists computers that may change the settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace oxu::web {

// One IPv4 or IPv6 network: the first `prefix` bits of `bytes` (4 bytes for IPv4, 16 for IPv6).
// A single address is a network of all its bits.
struct IpNetwork {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first 4
    unsigned prefix = 0;                   // 0 to 32 (IPv4) or 0 to 128 (IPv6)
};

// Reads "192.168.1.20", "192.168.1.0/24", "fd00::1" or "fd00::/8". Fails with a message that
// says what is wrong: not an address (IPv4 in dotted decimal without leading zeros, IPv6 in its
// textual forms, without brackets, zone or port), a prefix length that is not a decimal number
// within the family's bits, or an address with bits set beyond the prefix (the message names
// the network that was probably meant). An IPv4-mapped IPv6 address is taken as the IPv4
// address it carries, with the prefix counted within those 32 bits (::ffff:10.0.0.0/104 is
// 10.0.0.0/8).
Result<IpNetwork> parse_ip_network(std::string_view text);

// True when the address `text` lies in `network`. An address of the other family never does;
// an IPv4-mapped IPv6 address counts as the IPv4 address it carries. Text that is not a plain
// IPv4 or IPv6 address (in the forms parse_ip_network reads, without a prefix) lies in none.
bool network_contains(const IpNetwork& network, std::string_view text);

// The network as text, in the forms above: the address in its standard form, then "/" and the
// prefix when the network is more than one address.
std::string network_text(const IpNetwork& network);

}  // namespace oxu::web
