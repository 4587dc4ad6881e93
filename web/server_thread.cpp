#include "web/server_thread.h"

#include <cstdio>
#include <cstdlib>

#include "platform/fatal.h"
#include "store/settings_db.h"
#include "web/config.h"
#include "web/http/server.h"
#include "web/port_cell.h"
#include "web/routes/route_table.h"

namespace oxu::web {

namespace {

// A configuration that cannot be used ends the whole process at once. Other threads may be
// running, so nothing is cleaned up that they could be using.
[[noreturn]] void exit_for_configuration(const Error& error) {
    const std::string line = "Error: configuration: " + error.message + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void run_server_thread() {
    prepare_settings_db();

    auto config = resolve_config(process_config_sources());
    if (!config)
        exit_for_configuration(config.error());

    Server server(std::move(*config));
    server.attach_launch_hook(
        "Config Printer", [](const ServerConfig& launched) { store_server_port(launched.port); });
    server.mount("/", program_routes(server.config().allowed_hosts));
    if (auto launched = server.launch(); !launched)
        fatal(launched.error().message);
}

}  // namespace oxu::web
