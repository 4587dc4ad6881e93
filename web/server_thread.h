// The server thread's body: prepare the settings database, resolve the configuration, attach
// the launch hook, mount the routes and serve. Returns only when the server could not start
// (the failure has been printed); a configuration error ends the whole process with status 1.
#pragma once

namespace oxu::web {

void run_server_thread();

}  // namespace oxu::web
