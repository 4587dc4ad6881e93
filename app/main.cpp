// Temporary entry until the tray arrives: runs the server thread and waits for Ctrl-C or
// SIGTERM, then ends the process with status 0 without waiting for the server.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/fatal.h"
#include "web/server_thread.h"

namespace {

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void request_stop(int) {
    stop_requested.store(true);
}

}  // namespace

int main() {
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    try {
        std::thread server([] {
            try {
                oxu::web::run_server_thread();
            } catch (const oxu::ThreadEnd&) {
                // The fatal error has been printed; only this thread ends.
            }
        });
        server.detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "fatal error: cannot start the server thread: %s\n", error.what());
        std::fflush(stderr);
        std::_Exit(oxu::kFatalExitStatus);
    }
    while (!stop_requested.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
