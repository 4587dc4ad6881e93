// The web server: configuration, launch hooks, routes, a listening socket and the worker
// threads that serve it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "web/http/log.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// Runs once, after the socket is bound and before the first request, with the configuration
// whose port is the bound port.
using LaunchHook = std::function<void(const ServerConfig& config)>;

class Server {
  public:
    // Prints the configuration's start-up lines.
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void attach_launch_hook(std::string name, LaunchHook hook);
    void mount(std::string_view base, std::vector<Route> routes);

    // Checks the routes for collisions, binds `address` and `port` (a name is resolved; the
    // first IPv4 address wins), makes the bound port the configured one, runs the hooks in
    // order and prints the launch line. A failure prints an error line (for a bind failure,
    // naming the address and port) and gives the operating system's error text.
    Status bind();

    // Serves with `workers` threads, each running its own event loop, until stop(); each new
    // connection is served wholly by one of them. At most `max_connections` are open at once
    // (fewer when the open-files limit leaves less room, which bind() warns of), and an eighth
    // of that from one address that is not loopback; a connection beyond a limit takes the
    // place of the one idle longest, or is closed unanswered when none is idle
    // (connection_limits.h). The calling thread accepts the connections
    // and deals them out in turn. A worker whose handler code escapes with a fatal error or an
    // exception goes back to serving.
    void serve();

    // bind(), then serve(). Returns only when bind() fails, or after stop().
    Status launch();

    // Ends serve(): workers stop taking work and return. Safe from any thread.
    void stop();

    // Stops gracefully: closes the listening socket, so new connections are refused; lets the
    // requests in progress be answered (web/http/requests_in_progress.h: idle connections close
    // and no new request begins) and waits for them, at most `grace`; then stop(). Returns true
    // when every request in progress was answered in time; requests still running then are cut
    // when serve() returns or the process ends. Safe from any thread; called before serve(),
    // serve() returns at once.
    bool shutdown(std::chrono::milliseconds grace);

    const ServerConfig& config() const;
    Log& log();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace oxu::web
