/*
 * Turns the log setting into a path, makes it absolute and installs it as the console's log file.
 */
#include "web/log_file.h"

#include <memory>

#include "platform/console.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "store/settings_db.h"
#include "web/config.h"

namespace oxu::web {

std::optional<std::filesystem::path> log_file_path(
    std::string_view setting, const std::optional<std::filesystem::path>& settings_folder) {
    // The match is exact: "OFF" would be taken as a file name.
    if (setting == "off")
        return std::nullopt;
    if (setting.empty()) {
        if (!settings_folder)
            return std::nullopt;
        return *settings_folder / kLogFileName;
    }
    Result<std::filesystem::path> path = path_from_utf8(setting);
    if (!path)
        return std::nullopt;
    return std::move(*path);
}

void start_log_file() {
    const Result<std::string> setting = resolve_log_file(process_config_sources());
    std::optional<std::filesystem::path> settings_folder;
    if (const Result<std::filesystem::path> profile = profile_folder())
        settings_folder = settings_folder_in(*profile);
    // A setting that failed to resolve is passed on as empty and so takes the default branch; if
    // the profile folder is unknown too, no log is installed.
    const auto path = log_file_path(setting ? *setting : std::string(), settings_folder);
    if (!path)
        return;
    // A relative name would move with the working folder; it is fixed once, here.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(*path, ignored);
    // absolute() returns an empty path on error; the path as written is used then.
    set_console_log(std::make_shared<LogFile>(absolute.empty() ? *path : absolute));
}

}  // namespace oxu::web
