// Addresses as the server reports its peers.
#pragma once

#include <boost/asio/ip/address.hpp>

namespace oxu::web {

// `address`, except that an IPv4-mapped IPv6 address (::ffff:a.b.c.d, how an IPv4 client
// reaching a dual-stack socket shows) is the IPv4 address it carries.
inline boost::asio::ip::address without_v4_mapping(const boost::asio::ip::address& address) {
    namespace ip = boost::asio::ip;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

}  // namespace oxu::web
