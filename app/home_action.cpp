#include "app/home_action.h"

#include "app/progress_line.h"
#include "platform/fatal.h"
#include "platform/shell.h"
#include "web/port_cell.h"

namespace oxu::app {

std::string settings_page_address(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + "/";
}

Status open_settings_page(std::uint16_t port) {
    return shell_open(settings_page_address(port));
}

Status home_action(Tray&) {
    print_progress("Home ...");
    // The cell is read anew on every selection: the server may have launched since the last.
    if (auto opened = open_settings_page(web::server_port()); !opened) {
        const std::string text = "error(2): " + opened.error().message;
        if (auto shown = show_message_box(text); !shown) {
            fatal("can't show the message box \"" + text + "\": " + shown.error().message);
        }
    }
    return {};
}

}  // namespace oxu::app
