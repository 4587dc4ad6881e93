// The entry routine: the process's spine from start to exit status.
#pragma once

namespace oxu::app {

// Sets the log file up for streams nobody reads (web/log_file.h), claims the address and port
// for this copy (app/single_copy.h: status 0 at once when another copy serves there), asks to be
// restarted after an update (platform/update_restart.h), starts the server thread, runs the tray
// on the calling (main) thread and ends the process:
// status 0 after the goodbye (app/goodbye.h), without waiting for the server thread, which has
// answered its requests in progress or run out of time; status 101 after a fatal error
// on the main thread (including an error returned by the tray routine, raised once the icon
// is gone). The queued output lines are written first, waiting at most kExitFlushLimit
// (platform/console.h); no static destructors run, so no thread of the web server can trip
// over a destroyed object. Never returns.
[[noreturn]] void run_entry();

}  // namespace oxu::app
