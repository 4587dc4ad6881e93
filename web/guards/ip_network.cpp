/*
 * Turns text into networks, tests whether an address lies in one, and writes networks back as
 * text. Both reading and testing go through single_address, which folds IPv4-mapped IPv6 addresses
 * into IPv4, so the two forms of an address meet as equals. Addresses are kept in network byte
 * order, with bit 0 as the highest bit of the first byte, and prefixes are counted from there.
 */
#include "web/guards/ip_network.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <optional>

#include "web/guards/ip_literal.h"

namespace oxu::web {

namespace {

namespace ip = boost::asio::ip;

// The address of `text` as a network of all its bits; nothing when it is not a plain address.
std::optional<IpNetwork> single_address(std::string_view text) {
    boost::system::error_code error;
    IpNetwork network;
    if (is_ipv4_literal(text)) {
        const ip::address_v4::bytes_type bytes =
            ip::make_address_v4(std::string(text), error).to_bytes();
        if (error)
            return std::nullopt;
        // The other twelve bytes keep their zeros from the initializer, so whole arrays can be
        // compared in parse_ip_network.
        std::copy(bytes.begin(), bytes.end(), network.bytes.begin());
        network.prefix = 32;
        return network;
    }
    if (!is_ipv6_literal(text))
        return std::nullopt;
    const ip::address_v6 address = ip::make_address_v6(std::string(text), error);
    if (error)
        return std::nullopt;
    if (address.is_v4_mapped()) {
        const ip::address_v4::bytes_type bytes =
            ip::make_address_v4(ip::v4_mapped, address).to_bytes();
        std::copy(bytes.begin(), bytes.end(), network.bytes.begin());
        network.prefix = 32;
        return network;
    }
    const ip::address_v6::bytes_type bytes = address.to_bytes();
    std::copy(bytes.begin(), bytes.end(), network.bytes.begin());
    network.v6 = true;
    network.prefix = 128;
    return network;
}

// Decimal digits without a sign or leading zero, up to `most`.
std::optional<unsigned> prefix_length(std::string_view digits, unsigned most) {
    // The limit of three digits also keeps `value` at 999 or less, so it cannot overflow before it
    // is compared with `most`.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > most)
        return std::nullopt;
    return value;
}

// Whether bit `index` (0 is the first address bit) of `bytes` is set.
bool bit_set(const std::array<std::uint8_t, 16>& bytes, unsigned index) {
    // Bit 10, for example, is in byte 1 and is shifted down by 5.
    return (bytes[index / 8] >> (7 - index % 8)) & 1u;
}

void clear_bits_from(IpNetwork& network, unsigned first) {
    const unsigned bits = network.v6 ? 128 : 32;
    // When `first` equals the family's bit count, as for a single address, the loop clears
    // nothing.
    for (unsigned index = first; index < bits; ++index)
        network.bytes[index / 8] &= static_cast<std::uint8_t>(~(1u << (7 - index % 8)));
}

}  // namespace

Result<IpNetwork> parse_ip_network(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string_view address_text = text.substr(0, slash);
    std::optional<IpNetwork> network = single_address(address_text);
    if (!network) {
        return fail("\"" + std::string(address_text) +
                    "\" is no IP address (IPv4 such as 192.168.1.20, IPv6 such as fd00::1, "
                    "without brackets, zone or port)");
    }
    // Without a slash, the full prefix set by single_address stands.
    if (slash == std::string_view::npos)
        return *network;

    // single_address has already made a mapped address IPv4, so the text itself must tell how it
    // was written. A prefix behind a mapped address counts all 128 bits.
    const bool mapped = !network->v6 && has_ipv6_shape(address_text);
    const unsigned bits = network->v6 || mapped ? 128 : 32;
    const std::optional<unsigned> prefix = prefix_length(text.substr(slash + 1), bits);
    // The first 96 bits of a mapped address are the fixed part before the IPv4 address. A smaller
    // prefix would reach beyond IPv4, and the unsigned subtraction below would wrap around.
    if (!prefix || (mapped && *prefix < 96)) {
        return fail("\"" + std::string(text.substr(slash + 1)) +
                    "\" is no prefix length for this address; expected a number from " +
                    (mapped ? "96" : "0") + " to " + std::to_string(bits));
    }
    network->prefix = mapped ? *prefix - 96 : *prefix;
    IpNetwork meant = *network;
    clear_bits_from(meant, meant.prefix);
    if (meant.bytes != network->bytes) {
        return fail("\"" + std::string(text) + "\" has address bits set beyond its prefix; " +
                    "the network is written \"" + network_text(meant) + "\"");
    }
    return *network;
}

bool network_contains(const IpNetwork& network, std::string_view text) {
    const std::optional<IpNetwork> address = single_address(text);
    // The families must agree before bits are compared: the first bytes of an IPv6 address could
    // happen to equal an IPv4 network's.
    if (!address || address->v6 != network.v6)
        return false;
    // A prefix of 0 compares nothing, so such a network holds all addresses of its family.
    for (unsigned index = 0; index < network.prefix; ++index) {
        if (bit_set(address->bytes, index) != bit_set(network.bytes, index))
            return false;
    }
    return true;
}

std::string network_text(const IpNetwork& network) {
    std::string address;
    if (network.v6) {
        ip::address_v6::bytes_type bytes;
        std::copy(network.bytes.begin(), network.bytes.end(), bytes.begin());
        address = ip::address_v6(bytes).to_string();
    } else {
        ip::address_v4::bytes_type bytes;
        // Only the first four bytes belong to an IPv4 address; copying all sixteen would run past
        // the end of the smaller array.
        std::copy(network.bytes.begin(), network.bytes.begin() + 4, bytes.begin());
        address = ip::address_v4(bytes).to_string();
    }
    const unsigned bits = network.v6 ? 128 : 32;
    // A full prefix is left out, and parse_ip_network fills it in again when it reads the bare
    // address.
    return network.prefix == bits ? address : address + "/" + std::to_string(network.prefix);
}

}  // namespace oxu::web
