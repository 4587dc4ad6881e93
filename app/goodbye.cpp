#include "app/goodbye.h"

#include <string>

#include "app/progress_line.h"
#include "web/server_thread.h"

namespace oxu::app {

Status say_goodbye(Tray& tray, std::string_view reason) {
    const bool all_answered = web::stop_serving(kGoodbyeGrace);
    tray.release();
    std::string line = "Goodbye: " + std::string(reason);
    if (!all_answered)
        line += "; requests still in progress were cut";
    // Written (and flushed) before the window goes: once it has, the system may end the process.
    print_progress(line);
    tray.quit();
    return {};
}

Status end_request_action(Tray& tray, EndRequest request) {
    return say_goodbye(tray, end_request_text(request));
}

}  // namespace oxu::app
