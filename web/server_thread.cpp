#include "web/server_thread.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/fatal.h"
#include "platform/shell.h"
#include "store/settings_db.h"
#include "targets/settings_keeper.h"
#include "web/config.h"
#include "web/http/server.h"
#include "web/port_cell.h"
#include "web/routes/route_table.h"
#include "web/server_failure.h"
#include "web/unknown_settings.h"

namespace oxu::web {

namespace {

// A configuration that cannot be used ends the whole process at once. Other threads may be
// running, so nothing is cleaned up that they could be using.
// The user is told before the end: a program started at sign-in or from the Start menu has no
// console, and would otherwise just not be there (the message names the file or variable).
[[noreturn]] void exit_for_configuration(const Error& error) {
    write_lines(StandardStream::output, "Error: configuration: " + error.message + "\n");
    flush_console(kExitFlushLimit);
    [[maybe_unused]] const Status shown = show_error_box(kConfigurationErrorTitle, error.message);
    flush_console(kExitFlushLimit);
    std::_Exit(1);
}

// Which file the settings came from: with several places to look in, the one that won is not
// obvious.
void tell_config_file(const ConfigSources& sources) {
    write_lines(StandardStream::output,
                sources.file ? "Configuration file: " + sources.file->path + "\n"
                             : std::string("Configuration file: none found; the defaults and the "
                                           "environment apply\n"));
}

// The server of this process while it exists, for stop_serving; guarded by serving_mutex.
std::mutex serving_mutex;
Server* serving = nullptr;
bool stop_requested = false;

// Makes `server` the one stop_serving reaches, for as long as this lives. A stop asked for
// before the server existed reaches it at once.
class ServingRegistration {
  public:
    explicit ServingRegistration(Server& server) {
        const std::lock_guard lock(serving_mutex);
        if (stop_requested) {
            server.shutdown(std::chrono::milliseconds(0));
        }
        serving = &server;
    }
    ServingRegistration(const ServingRegistration&) = delete;
    ServingRegistration& operator=(const ServingRegistration&) = delete;
    ~ServingRegistration() {
        const std::lock_guard lock(serving_mutex);
        serving = nullptr;
    }
};

}  // namespace

bool stop_serving(std::chrono::milliseconds grace) {
    // Held while the server drains: the server thread, whose serve() returns at its end, waits
    // here before destroying the server.
    const std::lock_guard lock(serving_mutex);
    stop_requested = true;
    return serving == nullptr || serving->shutdown(grace);
}

void run_server_thread() {
    // What the thread was doing, for the reason given when it ends early.
    std::string doing = "The settings database cannot be prepared";
    try {
        prepare_settings_db();
        targets::kept_settings();  // the settings read once, before the first request

        const ConfigSources sources = process_config_sources();
        tell_config_file(sources);
        auto config = resolve_config(sources);
        if (!config)
            exit_for_configuration(config.error());
        for (const std::string& warning :
             unknown_setting_warnings(sources.file, env_names_with_prefix(kEnvPrefix)))
            write_lines(StandardStream::output, warning + "\n");

        doing = "Cannot serve at " + config->address + ":" + std::to_string(config->port);
        Server server(std::move(*config));
        const ServingRegistration registration(server);
        server.attach_launch_hook("Config Printer", [](const ServerConfig& launched) {
            store_server_port(launched.port);
        });
        server.mount("/", program_routes(server.config()));
        if (auto launched = server.launch(); !launched)
            fatal(launched.error().message);
    } catch (const ThreadEnd& end) {
        // Its message, with the source position, is already printed.
        report_server_failure(doing + ": " + end.reason);
    } catch (const std::exception& error) {
        const std::string reason = doing + ": " + error.what();
        write_lines(StandardStream::error, "the server thread ended: " + reason + "\n");
        report_server_failure(reason);
    }
}

}  // namespace oxu::web
