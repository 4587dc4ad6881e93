// The server thread's body and root: prepare the settings database, resolve the configuration,
// attach the launch hook, mount the routes and serve. Returns only when the server could not
// start: the failure has been printed (as a fatal error) and its reason reported to the server
// failure cell (web/server_failure.h). The configuration file read is named on standard output
// ("Configuration file: <path>", or that none was found). A configuration error ends the whole
// process with status 1, once the user has seen it (platform/shell.h, show_error_box, titled
// kConfigurationErrorTitle: a box on Windows, a line on standard error on POSIX).
#pragma once

#include <chrono>
#include <string_view>

namespace oxu::web {

// The caption of the box (the start of the line) that tells of a configuration error.
inline constexpr std::string_view kConfigurationErrorTitle =
    "oxu_pyrel: the configuration cannot be used";

void run_server_thread();

// Stops the server of run_server_thread gracefully (web/http/server.h, Server::shutdown): no new
// connections, the requests in progress answered within `grace`. Returns true when every request
// in progress was answered, or when no server is there to stop (not made yet, or ended); a server
// made later does not serve. Returns within `grace` and a little more. Safe from any thread.
bool stop_serving(std::chrono::milliseconds grace);

}  // namespace oxu::web
