#include "web/server_thread.h"

#include <cstdio>
#include <cstdlib>

#include "platform/fatal.h"
#include "store/settings_db.h"
#include "web/config.h"
#include "web/handlers.h"
#include "web/port_cell.h"
#include "web/request_origin.h"
#include "web/server.h"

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
    // The settings routes show and choose the file that the text drop writes: they answer
    // only requests addressed to this machine by a name it knows, and POST / only requests
    // that a browser did not send from another site. The text drop and the icon stay open.
    const Guard known_host = host_guard(process_host_policy(server.config().allowed_hosts));
    server.mount(
        "/", {
                 {"index", "GET", "/", handle_index, false, {known_host}},
                 {"index_p", "POST", "/", handle_index_p, true, {known_host, same_origin_guard()}},
                 {"yo", "GET", "/yo", handle_yo},
                 {"favico", "GET", "/favicon.ico", handle_favico},
             });
    if (auto launched = server.launch(); !launched)
        fatal(launched.error().message);
}

}  // namespace oxu::web
