// The web server's configuration: built-in profile defaults, then the optional file
// "oxu_pyrel.toml" (tables [default], the active profile's, [global]), then one environment
// variable per setting ("OXU_PYREL_" and the key in capitals).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "web/log.h"

namespace oxu::web {

enum class Profile { development, staging, production };

struct Limits {
    std::uint64_t forms = 32768;  // most bytes of a form body that are read
};

struct ServerConfig {
    Profile profile = Profile::production;
    std::string address;              // IP literal or host name
    std::uint16_t port = 8000;        // 0 lets the system choose
    std::uint16_t workers = 1;        // threads serving connections
    std::uint32_t keep_alive = 5;     // seconds an idle connection stays open; 0 disables
    std::uint32_t read_timeout = 5;   // seconds to receive a request's head, and then its body
    std::uint32_t write_timeout = 5;  // seconds to send a response
    LogLevel log = LogLevel::critical;
    Limits limits;
    // Host names, beside IP literals, "localhost" and the computer's own name, under which the
    // settings page may be reached (a Host header naming another host gets 403).
    std::vector<std::string> allowed_hosts;
};

// "development", "staging" or "production".
std::string_view profile_name(Profile profile);

// The built-in defaults of `profile`; workers is twice `logical_processors` (at least 2,
// at most 65535).
ServerConfig default_config(Profile profile, unsigned logical_processors);

// The name of the configuration file and the prefix of the environment variables.
inline constexpr std::string_view kConfigFileName = "oxu_pyrel.toml";
inline constexpr std::string_view kEnvPrefix = "OXU_PYREL_";
inline constexpr std::string_view kProfileVariable = "OXU_PYREL_PROFILE";

struct ConfigFile {
    std::string path;  // for messages
    std::string text;
};

// Everything resolution reads, gathered up front so that resolution itself does no I/O.
struct ConfigSources {
    // The profile variable; nothing when it is unset or not valid Unicode.
    std::optional<std::string> profile;
    // The configuration file found; nothing when none was found or it could not be read.
    std::optional<ConfigFile> file;
    // Reads one environment variable: nothing when unset, an error when not valid Unicode.
    std::function<Result<std::optional<std::string>>(std::string_view name)> env;
    unsigned logical_processors = 1;
};

// Layers the sources over the profile's defaults. Fails with a one-line description naming
// the variable, file, table or key at fault: a profile name that names no profile, a file
// that does not parse, a table named after no profile, a value of the wrong kind or range.
// Unknown keys are accepted.
Result<ServerConfig> resolve_config(const ConfigSources& sources);

// Looks for the configuration file in `start` and then each parent in turn. Nothing when no
// file is found, or when the first one found cannot be read.
std::optional<ConfigFile> find_config_file(const std::filesystem::path& start);

// The sources of this process: its environment, its working folder, its processor count.
ConfigSources process_config_sources();

// The start-up lines that list the configuration.
std::vector<std::string> describe_config(const ServerConfig& config);

}  // namespace oxu::web
