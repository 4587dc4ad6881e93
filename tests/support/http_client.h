// Raw HTTP over loopback for tests: send exact bytes, read whole responses, see closes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/http_response.h"

namespace oxu::test {

class Connection {
  public:
    // Connects to `host`:`port`; throws std::runtime_error when it cannot.
    explicit Connection(std::uint16_t port, std::string_view host = "127.0.0.1");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends all of `bytes`; false when the connection is gone.
    bool send(std::string_view bytes);

    // The next response, waiting for it whole; nothing when the server closed the connection
    // before a complete response. A HEAD request's response has no body.
    std::optional<HttpResponse> receive(bool head_request = false);

    // Waits until the server closes the connection; true when it sent nothing more before.
    bool closed_silently();

    // Bytes received but not yet taken by receive().
    const std::string& pending() const { return pending_; }

    // For answers that stay open: reads until pending() holds `text`; false when the server
    // closed the connection first.
    bool read_until(std::string_view text);
    // Takes the first `count` bytes of pending().
    std::string take(std::size_t count);

  private:
    // Reads more bytes into pending_; false at the end of the stream or on an error.
    bool read_more();

    struct Socket;
    std::unique_ptr<Socket> socket_;
    std::string pending_;
};

// A listening socket on 127.0.0.1 that accepts nobody: holds a port so that another bind of it
// fails. The port is chosen by the system.
class PortHolder {
  public:
    PortHolder();
    ~PortHolder();
    std::uint16_t port() const { return port_; }

  private:
    struct Socket;
    std::unique_ptr<Socket> socket_;
    std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 that nobody listens on right now (the system chose it for a PortHolder,
// which let it go again), for a program that must be told its port in advance.
std::uint16_t free_port();

// One request on a fresh connection.
std::optional<HttpResponse> round_trip(std::uint16_t port, std::string_view raw,
                                       std::string_view host = "127.0.0.1");

// "<METHOD> <target> HTTP/1.1" with Host, the extra header lines (each ending in "\r\n"), and
// Content-Length when there is a body.
std::string http_request(std::string_view method, std::string_view target,
                         std::string_view headers = "", std::string_view body = "");

}  // namespace oxu::test
