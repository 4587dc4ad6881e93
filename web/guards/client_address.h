// The client address stored with each new settings row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http/handler.h"

namespace oxu::web {

class Log;

// Text stored when no peer address is known (a request that came over no real connection).
inline constexpr std::string_view kUnknownClientAddress = "N/A";

struct ClientAddressChoice {
    std::string address;  // dotted IPv4, or compressed IPv6 (RFC 5952); no port
    // The header value when a trusted "X-Real-IP" header did not parse as an address.
    std::optional<std::string> malformed_header;
};

// Chooses the client address from the connection's peer and the "X-Real-IP" header. The header
// is honoured only when the peer itself is a loopback address (a reverse proxy on this machine);
// from any other peer it is ignored, so a client cannot claim another address. IPv4-mapped IPv6
// peers count as the IPv4 address they carry. Without a peer the result is kUnknownClientAddress.
ClientAddressChoice choose_client_address(std::optional<std::string_view> peer,
                                          std::optional<std::string_view> x_real_ip);

// choose_client_address for `request`; logs the warning
// "'X-Real-IP' header is malformed: <value>" when a trusted header does not parse.
std::string client_address(const RequestView& request, Log& log);

}  // namespace oxu::web
