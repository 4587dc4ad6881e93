// Shared pieces of the load and fault tests: the process set-up they need, the server child's
// memory as the system reports it, figures for the report, and asynchronous HTTP exchanges over
// loopback for thousands of connections on a few threads.
#pragma once

#include <utility>  // before Asio's awaitable, which uses std::exchange

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/routes_support.h"
#include "tests/support/http_response.h"
#include "tests/support/program.h"

namespace oxu::test {

// What main() could arrange before any thread started.
struct LoadProcess {
    std::uint64_t open_files_limit = 0;  // RLIMIT_NOFILE after raising it; no limit on Windows
    bool private_mounts = false;         // a mount namespace of our own: tmpfs mounts allowed
    std::string private_mounts_reason;   // why not, when not
};

// Linux: raises RLIMIT_NOFILE (the server child inherits it), ignores SIGPIPE, and, when
// running as root, moves this process into a mount namespace of its own whose mounts vanish
// with it. Windows: nothing to arrange. Call once from main() before any thread starts.
void prepare_load_process();
const LoadProcess& load_process();

// The program on 127.0.0.1 with a system-chosen port and only warnings in its log, plus `env`.
ProgramOptions load_options(const Environment& env = {});

// What the system reports about the server child. Linux: VmRSS, VmHWM and the entries of
// /proc/PID/fd. Windows: the working set, its peak, and the handles the system's handle table
// lists for the process.
struct ProcessUse {
    std::uint64_t rss_kib = 0;  // resident now
    std::uint64_t hwm_kib = 0;  // the most ever resident
    std::uint64_t handles = 0;  // open descriptors or handles
};
std::optional<ProcessUse> process_use(const Program& program);

// Prints one line of figures for the report ("[ figures  ] ...") and records it in the XML.
void report(std::string_view key, const std::string& value);

double seconds_since(std::chrono::steady_clock::time_point start);

// The positive whole number in the environment variable `name`, or `fallback` when it is unset
// or holds none.
std::uint64_t count_from_environment(const char* name, std::uint64_t fallback);

namespace net = boost::asio;
using tcp = net::ip::tcp;

enum class ReadOutcome { response, closed, malformed };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::closed;
    HttpResponse response;
};

// Reads one whole response, keeping bytes that follow it in `pending`. `closed` when the
// connection ended (or failed) before a whole response.
net::awaitable<ReadResult> read_response(tcp::socket& socket, std::string& pending,
                                         bool head_request = false);

// Writes all of `bytes`; false when the connection is gone.
net::awaitable<bool> write_all(tcp::socket& socket, std::string_view bytes);

// The hang guard: when `guard` expires, sets `hung` and closes every socket, so that a server
// that stops answering cannot stop the run. Cancel `guard` once the clients are done.
void close_when_hung(net::steady_timer& guard,
                     const std::vector<std::shared_ptr<tcp::socket>>& sockets,
                     std::atomic<bool>& hung);

// Connects to 127.0.0.1:`port`; false when it cannot.
net::awaitable<bool> connect_loopback(tcp::socket& socket, std::uint16_t port);

// Waits until the peer closes the connection, reading and dropping whatever it sends; gives the
// number of bytes it sent meanwhile.
net::awaitable<std::size_t> wait_for_close(tcp::socket& socket);

// A response that any client would accept: HTTP/1.1, with Date and Server headers, and, when
// it has a body, a Content-Length that fits it. Empty when well-formed, else what is wrong.
std::string malformation(const HttpResponse& response);

}  // namespace oxu::test
