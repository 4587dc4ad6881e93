// What the tray's "Home" item does: open the settings page in the default browser. Its line and
// its error box text are listed in docs/compatibility.md.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/tray.h"

namespace oxu::app {

// "http://localhost:<port>/", the port in decimal without leading zeros.
std::string settings_page_address(std::uint16_t port);

// Opens settings_page_address(`port`) in the default browser. Fails with the shell's refusal.
Status open_settings_page(std::uint16_t port);

// Prints "Home ...", opens the settings page address built from the server port cell (port 0
// before the web server has launched) and, when the shell refuses, shows a message box
// "error(2): " with the refusal and carries on. Always succeeds; a message box that cannot be
// shown is a fatal error.
Status home_action(Tray& tray);

}  // namespace oxu::app
