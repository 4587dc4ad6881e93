// The server port cell: the one value the web server shares with the rest of the program.
// It holds 0 until the launch hook stores the port the listening socket is bound to.
// An atomic cannot be left poisoned, so no use of it can fail.
#pragma once

#include <cstdint>

namespace oxu::web {

// The bound port, or 0 before launch (and for good when the server never launched).
std::uint16_t server_port();

// Called once, by the launch hook, with the bound port.
void store_server_port(std::uint16_t port);

}  // namespace oxu::web
