// The entry routine: the process's spine from start to exit status.
#pragma once

namespace oxu::app {

// Sets the log file up for streams nobody reads (web/log_file.h), starts the server thread,
// runs the tray on the calling (main) thread and ends the process:
// status 0 after "Quit", without waiting for the server thread; status 101 after a fatal error
// on the main thread (including an error returned by the tray routine, raised once the icon
// is gone). The queued output lines are written first, waiting at most kExitFlushLimit
// (platform/console.h); no static destructors run, so no thread of the web server can trip
// over a destroyed object. Never returns.
[[noreturn]] void run_entry();

}  // namespace oxu::app
