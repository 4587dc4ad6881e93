#include "app/home_action.h"

#include "app/progress_line.h"
#include "platform/fatal.h"
#include "platform/shell.h"
#include "web/port_cell.h"

namespace oxu::app {

std::string settings_page_address(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + "/";
}

Status home_action(Tray&) {
    print_progress("Home ...");
    // The cell is read anew on every selection: the server may have launched since the last.
    std::string address = settings_page_address(web::server_port());
    if (auto opened = shell_open(std::move(address)); !opened) {
        const std::string text = "error(2): " + opened.error().message;
        if (auto shown = show_message_box(text); !shown) {
            fatal("can't show the message box \"" + text + "\": " + shown.error().message);
        }
    }
    return {};
}

}  // namespace oxu::app
