/*
 * Fills a configuration with a profile's built-in values and turns a finished configuration into
 * start-up text. The two are independent: the listing reads whatever configuration it is given,
 * and both the listing and the defaults branch on the profile or log level without changing shared
 * state.
 */
#include "web/http/server_config.h"

#include <algorithm>

namespace oxu::web {

namespace {

std::string_view level_name(LogLevel level) {
    switch (level) {
        case LogLevel::off:
            return "off";
        case LogLevel::critical:
            return "critical";
        case LogLevel::normal:
            return "normal";
        case LogLevel::debug:
            return "debug";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "?";
}

}  // namespace

std::string_view profile_name(Profile profile) {
    switch (profile) {
        case Profile::development:
            return "development";
        case Profile::staging:
            return "staging";
        case Profile::production:
            return "production";
    }
    return "production";
}

// Members not assigned here keep the initializers of ServerConfig, such as 30 for
// `stream_timeout`.
ServerConfig default_config(Profile profile, unsigned logical_processors) {
    ServerConfig config;
    config.profile = profile;
    config.address = profile == Profile::development ? "localhost" : "0.0.0.0";
    config.port = 8000;
    // A count of 0 is taken as 1 and so gives 2 workers; 8 gives 16.
    const unsigned doubled = 2 * std::max(logical_processors, 1u);
    // The cap comes before the narrowing cast: 40000 processors double to 80000, which the cast
    // alone would wrap to 14464.
    config.workers = static_cast<std::uint16_t>(std::min(doubled, 65535u));
    config.keep_alive = 5;
    config.read_timeout = 5;
    config.write_timeout = 5;
    config.log = profile == Profile::production ? LogLevel::critical : LogLevel::normal;
    config.limits.forms = 32768;
    return config;
}

// The Server constructor logs these lines before bind(), so a configured port of 0 is listed as 0,
// not as the port the system later chooses.
std::vector<std::string> describe_config(const ServerConfig& config) {
    const auto seconds = [](std::uint32_t value) { return std::to_string(value) + " s"; };
    std::string hosts;
    for (const std::string& name : config.allowed_hosts)
        hosts += (hosts.empty() ? "" : ", ") + name;
    // An empty list still leaves some names accepted, so the line names them instead of ending
    // blank.
    if (hosts.empty())
        hosts = "(none beyond IP addresses, localhost and this computer's name)";
    std::vector<std::string> lines = {
        "Configuration (profile " + std::string(profile_name(config.profile)) + "):",
        "    address: " + config.address,
        "    port: " + std::to_string(config.port),
        "    workers: " + std::to_string(config.workers),
        "    keep_alive: " +
            (config.keep_alive == 0 ? std::string("off") : seconds(config.keep_alive)),
        "    read_timeout: " + seconds(config.read_timeout),
        "    write_timeout: " + seconds(config.write_timeout),
        "    log: " + std::string(level_name(config.log)),
        "    limits: forms = " + std::to_string(config.limits.forms) + " bytes",
        "    allowed_hosts: " + hosts,
    };
    // Settings added later are listed only when set, so that with their defaults the lines stay
    // as they were.
    const auto listed = [](const std::vector<std::string>& values) {
        std::string text;
        for (const std::string& value : values)
            text += (text.empty() ? "" : ", ") + value;
        return text;
    };
    if (!config.settings_from.empty())
        lines.push_back("    settings_from: " + listed(config.settings_from));
    if (!config.allowed_origins.empty())
        lines.push_back("    allowed_origins: " + listed(config.allowed_origins));
    if (!config.drop_key.empty())
        lines.push_back("    drop_key: set (not shown)");
    return lines;
}

}  // namespace oxu::web
