// The server thread's body and root: prepare the settings database, resolve the configuration,
// attach the launch hook, mount the routes and serve. Returns only when the server could not
// start: the failure has been printed (as a fatal error) and its reason reported to the server
// failure cell (web/server_failure.h). A configuration error ends the whole process with
// status 1.
#pragma once

#include <chrono>

namespace oxu::web {

void run_server_thread();

// Stops the server of run_server_thread gracefully (web/http/server.h, Server::shutdown): no new
// connections, the requests in progress answered within `grace`. Returns true when every request
// in progress was answered, or when no server is there to stop (not made yet, or ended); a server
// made later does not serve. Returns within `grace` and a little more. Safe from any thread.
bool stop_serving(std::chrono::milliseconds grace);

}  // namespace oxu::web
