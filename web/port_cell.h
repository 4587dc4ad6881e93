// The server port cell: the one value the web server shares with the rest of the program.
// It holds 0 until the launch hook stores the port the listening socket is bound to.
// An atomic cannot be left poisoned, so no use of it can fail.
#pragma once

#include <cstdint>
#include <functional>

namespace oxu::web {

// The bound port, or 0 before launch (and for good when the server never launched).
std::uint16_t server_port();

// Called once, by the launch hook, with the bound port. Tells the launch watch, if any.
void store_server_port(std::uint16_t port);

// What a launch watcher is told: the bound port.
using ServerLaunchNotice = std::function<void(std::uint16_t port)>;

// Keeps a notice registered that hears the bound port once: at once, on the constructing thread,
// when the port is stored already; otherwise on the server thread when it is. A server that
// never launches never calls it (web/server_failure.h tells that). Same rules as
// ServerFailureWatch: the notice runs under the watch's lock, one watch at a time, and
// destroying the watch waits for a call in progress.
class ServerLaunchWatch {
  public:
    explicit ServerLaunchWatch(ServerLaunchNotice notice);
    ~ServerLaunchWatch();
    ServerLaunchWatch(const ServerLaunchWatch&) = delete;
    ServerLaunchWatch& operator=(const ServerLaunchWatch&) = delete;

  private:
    unsigned id_;
};

}  // namespace oxu::web
