/*
 * Speaks HTTP over a plain socket and keeps received bytes in pending_ until a caller takes them.
 * receive(), read_until() and closed_silently() all draw on read_more(), which appends what
 * arrives, returns false once the stream ends or fails, and throws when the hang guard runs out.
 * receive() parses pending_ from its start, so bytes beyond one response wait there for the next
 * call. PortHolder and free_port() supply ports, and round_trip() covers the case of one request
 * per connection.
 */
#include "tests/support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>

#include "tests/support/program.h"

namespace oxu::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// The order matters: the socket uses the io_context, so it is declared after it and destroyed
// before it.
struct Connection::Socket {
    net::io_context io;
    tcp::socket socket{io};
};

Connection::Connection(std::uint16_t port, std::string_view host)
    : socket_(std::make_unique<Socket>()) {
    boost::system::error_code ec;
    const auto address = net::ip::make_address(std::string(host), ec);
    if (ec)
        throw std::runtime_error("bad test address " + std::string(host));
    socket_->socket.connect(tcp::endpoint(address, port), ec);
    if (ec)
        throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                                 ec.message());
    // Small writes go out at once instead of waiting to be joined with later ones.
    socket_->socket.set_option(tcp::no_delay(true), ec);
}

// Defaulted here because unique_ptr needs the complete Socket type to delete it.
Connection::~Connection() = default;

bool Connection::send(std::string_view bytes) {
    boost::system::error_code ec;
    net::write(socket_->socket, net::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
}

// An asynchronous read is used for one reason: run_for() can limit how long it waits.
bool Connection::read_more() {
    char buffer[16384];
    std::size_t received = 0;
    boost::system::error_code result = net::error::timed_out;
    socket_->socket.async_read_some(net::buffer(buffer),
                                    [&](boost::system::error_code ec, std::size_t n) {
                                        result = ec;
                                        received = n;
                                    });
    // The context stops whenever it runs out of work, and without a restart the next run would
    // return immediately.
    socket_->io.restart();
    socket_->io.run_for(kHangGuard);
    if (!socket_->io.stopped()) {
        // The hang guard struck: cancel, collect the cancelled read, and fail loudly.
        socket_->socket.cancel();
        // The cancelled read's handler writes to this function's locals, so it has to run before
        // the throw leaves them behind.
        socket_->io.restart();
        socket_->io.run();
        throw std::runtime_error("no bytes from the server within the hang guard");
    }
    pending_.append(buffer, received);
    // Bytes that came with an error still count as progress; the next call reports the end.
    return !result || received > 0;
}

std::optional<HttpResponse> Connection::receive(bool head_request) {
    for (;;) {
        HttpResponse response;
        switch (parse_http_response(pending_, head_request, false, response)) {
            case ParseState::complete:
                pending_.erase(0, response.size);
                return response;
            case ParseState::malformed:
                throw std::runtime_error("malformed response: " + pending_.substr(0, 200));
            case ParseState::incomplete:
                break;
        }
        if (!read_more()) {
            // With the stream ended, a body without a declared length is now complete. Anything
            // still cut short, or no bytes at all, gives nothing.
            if (parse_http_response(pending_, head_request, true, response) ==
                ParseState::complete) {
                pending_.erase(0, response.size);
                return response;
            }
            return std::nullopt;
        }
    }
}

bool Connection::read_until(std::string_view text) {
    while (pending_.find(text) == std::string::npos) {
        if (!read_more())
            return false;
    }
    return true;
}

std::string Connection::take(std::size_t count) {
    // A count beyond the end takes whatever is there.
    std::string taken = pending_.substr(0, count);
    pending_.erase(0, count);
    return taken;
}

bool Connection::closed_silently() {
    // Bytes already pending do not count against silence, only those that arrive from here on.
    const std::size_t before = pending_.size();
    while (read_more()) {
    }
    return pending_.size() == before;
}

struct PortHolder::Socket {
    net::io_context io;
    tcp::acceptor acceptor{io};
};

PortHolder::PortHolder() : socket_(std::make_unique<Socket>()) {
    // Port 0 lets the system choose; the chosen number can be read back once the socket is bound.
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
    socket_->acceptor.open(endpoint.protocol());
    socket_->acceptor.bind(endpoint);
    socket_->acceptor.listen();
    port_ = socket_->acceptor.local_endpoint().port();
}

PortHolder::~PortHolder() = default;

std::uint16_t free_port() {
    const PortHolder holder;
    return holder.port();
}

std::optional<HttpResponse> round_trip(std::uint16_t port, std::string_view raw,
                                       std::string_view host) {
    Connection connection(port, host);
    if (!connection.send(raw))
        return std::nullopt;
    // The parser must know about HEAD: such a response may state a Content-Length, yet no body
    // follows.
    return connection.receive(raw.starts_with("HEAD "));
}

std::string http_request(std::string_view method, std::string_view target, std::string_view headers,
                         std::string_view body) {
    std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    raw += "Host: 127.0.0.1\r\n";
    raw += headers;
    // POST and PUT state their length even without a body, as "Content-Length: 0"; a GET without a
    // body has no such line.
    if (!body.empty() || method == "POST" || method == "PUT") {
        raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    raw += "\r\n";
    raw += body;
    return raw;
}

}  // namespace oxu::test
