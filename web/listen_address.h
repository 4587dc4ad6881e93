// Where this process's server is configured to listen, known before the server thread starts:
// what the program claims so that one copy serves each address and port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oxu::web {

struct ListenAddress {
    std::string address;  // as configured: an IP literal or a host name
    std::uint16_t port = 0;
};

// The address and port of this process's configuration (web/config.h), read from the same
// sources the server thread reads. Nothing when the configuration cannot be resolved: the
// server thread reports why.
std::optional<ListenAddress> configured_listen_address();

}  // namespace oxu::web
