/*
 * Builds the server's options, prints figures and drives the client side of HTTP over loopback as
 * Asio coroutines. The coroutines redirect socket errors into an error code and report them as
 * results, so a lost connection does not throw out of a client. A client connects, writes a
 * request and reads the response, passing the same pending string to each read on one connection.
 * The hang guard fits in by closing the sockets, which ends a waiting read or write with an error.
 */
#include "tests/load/load_support.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <iostream>

namespace oxu::test {

ProgramOptions load_options(const Environment& env) {
    ProgramOptions options;
    options.env = {
        {"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}, {"OXU_PYREL_LOG", "critical"}};
    // Appended after the defaults; an entry with the same name does not replace the earlier one in
    // this list.
    for (const auto& entry : env)
        options.env.push_back(entry);
    return options;
}

void report(std::string_view key, const std::string& value) {
    std::cout << "[ figures  ] " << key << ": " << value << std::endl;
    ::testing::Test::RecordProperty(std::string(key), value);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t count_from_environment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr)
        return fallback;
    const std::uint64_t n = std::strtoull(text, nullptr, 10);
    // Text without leading digits parses as 0, so "abc" and "0" both give the fallback, while
    // "12x" gives 12.
    return n > 0 ? n : fallback;
}

void close_when_hung(net::steady_timer& guard,
                     const std::vector<std::shared_ptr<tcp::socket>>& sockets,
                     std::atomic<bool>& hung) {
    // Both captures are references, so the vector and the flag must outlive the wait. Cancelling
    // the timer arrives here as an error and leaves the sockets alone.
    guard.async_wait([&sockets, &hung](boost::system::error_code ec) {
        if (ec)
            return;
        // Set before the closes, so a client woken by its closed socket already sees the flag.
        hung = true;
        for (const auto& socket : sockets) {
            boost::system::error_code ignored;
            socket->close(ignored);
        }
    });
}

net::awaitable<ReadResult> read_response(tcp::socket& socket, std::string& pending,
                                         bool head_request) {
    ReadResult result;
    char chunk[16 * 1024];
    for (;;) {
        // Parsing comes before reading because the last read may have brought this response too;
        // waiting for more bytes first could then block forever.
        switch (parse_http_response(pending, head_request, false, result.response)) {
            case ParseState::complete:
                // Only the parsed bytes go: with 300 pending and a size of 180, the last 120 stay
                // for the next call.
                pending.erase(0, result.response.size);
                result.outcome = ReadOutcome::response;
                co_return result;
            case ParseState::malformed:
                result.outcome = ReadOutcome::malformed;
                co_return result;
            case ParseState::incomplete:
                // Leaves the switch only; the loop goes on to read more.
                break;
        }
        boost::system::error_code ec;
        const std::size_t n = co_await socket.async_read_some(
            net::buffer(chunk, sizeof chunk), net::redirect_error(net::use_awaitable, ec));
        // Any error counts as the end of the connection, a reset as well as an orderly close.
        if (ec) {
            // A body that runs to the end of the connection is complete now.
            if (!pending.empty() && parse_http_response(pending, head_request, true,
                                                        result.response) == ParseState::complete) {
                pending.erase(0, result.response.size);
                result.outcome = ReadOutcome::response;
            } else {
                // Leftover bytes that still don't parse count as malformed; closed means nothing
                // was pending.
                result.outcome = pending.empty() ? ReadOutcome::closed : ReadOutcome::malformed;
            }
            co_return result;
        }
        pending.append(chunk, n);
    }
}

// The bytes are not copied, so the caller's buffer must live until the awaited write ends.
net::awaitable<bool> write_all(tcp::socket& socket, std::string_view bytes) {
    boost::system::error_code ec;
    co_await net::async_write(socket, net::buffer(bytes.data(), bytes.size()),
                              net::redirect_error(net::use_awaitable, ec));
    co_return !ec;
}

net::awaitable<bool> connect_loopback(tcp::socket& socket, std::uint16_t port) {
    boost::system::error_code ec;
    co_await socket.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port),
                                  net::redirect_error(net::use_awaitable, ec));
    co_return !ec;
}

net::awaitable<std::size_t> wait_for_close(tcp::socket& socket) {
    std::size_t received = 0;
    char chunk[512];
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = co_await socket.async_read_some(
            net::buffer(chunk, sizeof chunk), net::redirect_error(net::use_awaitable, ec));
        received += n;
        // Every error ends the wait, so a reset or a local close counts like the peer's close.
        if (ec)
            co_return received;
    }
}

// Checks run in order and only the first fault is named.
std::string malformation(const HttpResponse& response) {
    if (response.version != "HTTP/1.1")
        return "version " + response.version;
    if (!response.header("Date"))
        return "no Date header";
    if (!response.header("Server"))
        return "no Server header";
    if (response.count("Content-Length") > 1)
        return "two Content-Length headers";
    // Without either header a body would end only with the connection; an empty body passes.
    if (!response.header("Content-Length") && !response.header("Transfer-Encoding") &&
        !response.body.empty()) {
        return "a body without a length";
    }
    return "";
}

}  // namespace oxu::test
