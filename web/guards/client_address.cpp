#include "web/guards/client_address.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include "platform/ascii.h"
#include "web/guards/ip_literal.h"
#include "web/http/ip_address.h"
#include "web/http/log.h"

namespace oxu::web {

namespace {

namespace ip = boost::asio::ip;

// An IPv6 address's shape, with an optional "%zone" after it.
bool looks_like_ipv6(std::string_view text) {
    return has_ipv6_shape(text.substr(0, text.find('%')));
}

// The address in `text`, accepted only in its plain textual forms. The system parsers differ
// (Windows also takes "a.b.c.d:port" and short IPv4 forms), so the shape is checked here first.
std::optional<ip::address> parse_address(std::string_view text) {
    boost::system::error_code error;
    ip::address address;
    if (is_ipv4_literal(text)) {
        address = ip::make_address_v4(std::string(text), error);
    } else if (looks_like_ipv6(text)) {
        address = ip::make_address_v6(std::string(text), error);
    } else {
        return std::nullopt;
    }
    if (error)
        return std::nullopt;
    return without_v4_mapping(address);
}

}  // namespace

ClientAddressChoice choose_client_address(std::optional<std::string_view> peer,
                                          std::optional<std::string_view> x_real_ip) {
    ClientAddressChoice choice;
    if (!peer) {
        choice.address = kUnknownClientAddress;
        return choice;
    }
    const std::optional<ip::address> peer_address = parse_address(*peer);
    choice.address = peer_address ? peer_address->to_string() : std::string(*peer);

    if (!x_real_ip || !peer_address || !peer_address->is_loopback())
        return choice;
    if (std::optional<ip::address> forwarded = parse_address(trim(*x_real_ip))) {
        choice.address = forwarded->to_string();
    } else {
        choice.malformed_header = std::string(*x_real_ip);
    }
    return choice;
}

std::string client_address(const RequestView& request, Log& log) {
    std::optional<std::string_view> peer;
    if (request.peer)
        peer = *request.peer;
    ClientAddressChoice choice = choose_client_address(peer, request.header("X-Real-IP"));
    if (choice.malformed_header) {
        log.warning("'X-Real-IP' header is malformed: " + *choice.malformed_header);
    }
    return std::move(choice.address);
}

}  // namespace oxu::web
