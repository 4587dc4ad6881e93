/*
 * Recognizes IP literals by strict rules and picks out those that lead to this computer
 * indirectly. IPv4 is parsed by hand; IPv6 is first held to a narrow set of characters and then
 * left to Boost.Asio, so that what a system parser accepts beyond that set does not get through.
 */
#include "web/guards/ip_literal.h"

#include <boost/asio/ip/address_v6.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace oxu::web {

bool is_ipv4_literal(std::string_view text) {
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        std::size_t end = at;
        unsigned value = 0;
        // Reading stops after four digits: that is enough to see that a part is too long, and
        // `value` cannot overflow on a long run of digits.
        while (end < text.size() && end - at < 4 && text[end] >= '0' && text[end] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[end] - '0');
            ++end;
        }
        const std::size_t digits = end - at;
        // "0" is a valid part, but "01" is not, since some parsers read a leading zero as octal.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[at] == '0'))
            return false;
        ++parts;
        if (parts < 4) {
            // The first three parts must each be followed by a dot, the fourth by the end of the
            // text, so "1.2.3.4." and "1.2.3" both fail.
            if (end >= text.size() || text[end] != '.')
                return false;
            ++end;
        } else if (end != text.size()) {
            return false;
        }
        at = end;
    }
    return true;
}

bool has_ipv6_shape(std::string_view text) {
    if (text.find(':') == std::string_view::npos)
        return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.')
            return false;
    }
    return true;
}

bool is_ipv6_literal(std::string_view text) {
    if (!has_ipv6_shape(text))
        return false;
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(std::string(text), error);
    return !error;
}

bool is_indirect_address(std::string_view text) {
    // Leading zeros are already ruled out, so a first part of zero can be written in this one way.
    if (is_ipv4_literal(text))
        return text.starts_with("0.");
    if (!is_ipv6_literal(text))
        return false;
    boost::system::error_code error;
    const auto bytes = boost::asio::ip::make_address_v6(std::string(text), error).to_bytes();
    if (error)
        return false;
    for (std::size_t i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    const bool mapped = bytes[10] == 0xff && bytes[11] == 0xff;
    const bool compatible = bytes[10] == 0 && bytes[11] == 0;
    // "::1" is the loopback address itself, not a carried IPv4 one.
    const bool loopback =
        compatible && bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] == 1;
    return mapped || (compatible && !loopback);
}

}  // namespace oxu::web
