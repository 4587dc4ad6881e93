#include "app/entry.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/single_copy.h"
#include "app/tray_routine.h"
#include "platform/broken_pipe.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/open_files.h"
#include "platform/update_restart.h"
#include "web/log_file.h"
#include "web/server_thread.h"

namespace oxu::app {
namespace {

// The lines still queued are written first, for a bounded time: a console nobody reads must
// not keep the process alive. Standard output is flushed by the writer after every line, and
// flushing it here could wait forever behind a write that is stuck.
[[noreturn]] void end_process(int status) {
    flush_console(kExitFlushLimit);
    std::_Exit(status);
}

// The server thread's handle, released (detached) however the main thread leaves: the thread
// is never joined, and a joinable std::thread destroyed during unwinding would terminate.
class ServerThread {
  public:
    ServerThread() {
        try {
            thread_ = std::thread(web::run_server_thread);
        } catch (const std::system_error& error) {
            fatal(std::string("Can't start the server thread: ") + error.what());
        }
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    ~ServerThread() {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

  private:
    std::thread thread_;
};

}  // namespace

void run_entry() {
    ignore_broken_pipes();
    // A limit that stays low only lowers how many connections the server holds at once
    // (web/http/server.h), so a refusal here is no reason to stop.
    (void)raise_open_files_limit();
    prepare_standard_streams();
    web::start_log_file();
    const CopyStart start = claim_this_copy();
    if (start.another_copy_runs)
        end_process(0);
    // Without it an update still closes the program; it only does not come back by itself.
    [[maybe_unused]] const Status registered = register_update_restart();
    try {
        const ServerThread server;
        if (Status result = run_tray(); !result) {
            fatal(result.error().message);
        }
    } catch (const ThreadEnd&) {
        end_process(kFatalExitStatus);
    }
    end_process(0);
}

}  // namespace oxu::app
