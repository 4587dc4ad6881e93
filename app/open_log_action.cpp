#include "app/open_log_action.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace oxu::app {

Status open_log_action(Tray&) {
    const auto path = console_log_path();
    std::error_code ignored;
    if (!path || !std::filesystem::is_regular_file(*path, ignored)) {
        return {};
    }
    const Result<std::string> text = path_to_utf8(*path);
    if (!text) {
        return {};
    }
    if (auto opened = shell_open(*text); !opened) {
        // Unlike "Home", not worth ending the program for: the tray goes on either way.
        [[maybe_unused]] const auto shown = show_message_box("error(2): " + opened.error().message);
    }
    return {};
}

}  // namespace oxu::app
