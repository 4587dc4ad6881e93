// The server thread's body and root: prepare the settings database, resolve the configuration,
// attach the launch hook, mount the routes and serve. Returns only when the server could not
// start: the failure has been printed (as a fatal error) and its reason reported to the server
// failure cell (web/server_failure.h). A configuration error ends the whole process with
// status 1.
#pragma once

namespace oxu::web {

void run_server_thread();

}  // namespace oxu::web
