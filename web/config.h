// The web server's configuration: built-in profile defaults, then the optional file
// "oxu_pyrel.toml" (tables [default], the active profile's, [global]), then one environment
// variable per setting ("OXU_PYREL_" and the key in capitals). The file is looked for in the
// working folder and its parents, and only when none of them holds one, in the settings folder
// beside the database: a program started at sign-in runs in the system folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "web/http/server_config.h"

namespace oxu::web {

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

// The `log_file` setting alone, layered as resolve_config layers it, so that it is known before
// anything is printed. Fails as resolve_config does, for the profile, the file's layout and the
// setting's own values; the other settings are not read.
Result<std::string> resolve_log_file(const ConfigSources& sources);

// Looks for the configuration file in `start` and then each parent in turn (an empty `start`
// skips them); when none of them holds anything by that name, in `fallback_folder` (if given).
// Nothing when no file is found, or when the first one found cannot be read (a folder by that name
// counts as one that cannot be read, and ends the search the same way).
std::optional<ConfigFile> find_config_file(
    const std::filesystem::path& start,
    const std::optional<std::filesystem::path>& fallback_folder = std::nullopt);

// The sources of this process: its environment, its working folder (with the settings folder
// of the user's profile as the fallback), its processor count.
ConfigSources process_config_sources();

// The keys of every setting, as the file writes them; each one's variable is kEnvPrefix and the
// key in capitals.
std::vector<std::string_view> setting_keys();

}  // namespace oxu::web
