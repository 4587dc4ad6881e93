// The program's clean goodbye: what "Quit" does, and what the program does when the session
// ends, an installer closes it, its window is asked to close or (POSIX) a termination signal
// comes.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/error.h"
#include "platform/tray.h"

namespace oxu::app {

// How long the goodbye waits for requests in progress.
inline constexpr std::chrono::milliseconds kGoodbyeGrace{2000};

// Stops the web server (new connections refused, the requests in progress answered within
// kGoodbyeGrace), removes the icon, writes the line "Goodbye: <reason>" (followed by "; requests
// still in progress were cut" when the time ran out) and closes the tray, which ends the wait of
// run_tray. Always succeeds.
Status say_goodbye(Tray& tray, std::string_view reason);

// The tray's end action: say_goodbye with the request's own words (platform/tray.h).
Status end_request_action(Tray& tray, EndRequest request);

}  // namespace oxu::app
