// The program's log file: where its progress lines, the web server's log and fatal messages go
// when there is no console to print them on (see platform/console.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace oxu::web {

inline constexpr std::string_view kLogFileName = "oxu_pyrel.log";

// The file the `log_file` setting names: empty means "oxu_pyrel.log" in `settings_folder`
// (nothing when that is unknown), "off" means none, anything else is the path as written
// (relative to the working folder). Nothing for a path that is not valid UTF-8.
std::optional<std::filesystem::path> log_file_path(
    std::string_view setting, const std::optional<std::filesystem::path>& settings_folder);

// Reads `log_file` from this process's configuration (a configuration that cannot be read gives
// the default file: the server thread reports the error itself, and it must land somewhere)
// and makes that file the console log. Creates nothing: the file and its folder come with the
// first line that needs them, so a program with a console leaves no trace. Call once, before
// anything is printed.
void start_log_file();

}  // namespace oxu::web
