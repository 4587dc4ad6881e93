// What a click on the notice "the web server did not start" does: open the log file, where the
// details are, in the user's default program for it.
#pragma once

#include "platform/error.h"
#include "platform/tray.h"

namespace oxu::app {

// Opens the console log's file (platform/console.h) with the shell's "open" when the program's
// lines go there and the file exists. With a console attached, or no log file, does nothing.
// When the shell refuses, shows a message box "error(2): " with the refusal, as "Home" does; a
// box that cannot be shown is dropped too. Always succeeds.
Status open_log_action(Tray& tray);

}  // namespace oxu::app
