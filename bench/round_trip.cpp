// The bare cost of one request and answer over loopback TCP on this machine: one client thread
// and one echo thread, blocking sockets, TCP_NODELAY, the client sending the bytes of a small
// GET and the echo thread answering with the bytes of a small response, one after the other.
// No parsing, no work: what any server on this machine pays per request at one connection, on
// top of its own work, before it does anything.
//
//   oxu_round_trip SECONDS
//
// Prints "round_trip_us U" (the mean over all round trips after a short warm-up).
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// About the size of wrk's GET /yo?name=bench and of the program's answer to it.
const std::string kRequest = "GET /yo?name=bench HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
const std::string kResponse(180, 'r');

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));

    std::thread echo([&] {
        tcp::socket peer(io);
        acceptor.accept(peer);
        peer.set_option(tcp::no_delay(true));
        std::string request(kRequest.size(), '\0');
        boost::system::error_code ec;
        while (net::read(peer, net::buffer(request), ec), !ec)
            net::write(peer, net::buffer(kResponse), ec);
    });

    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    client.set_option(tcp::no_delay(true));
    std::string response(kResponse.size(), '\0');
    const auto once = [&] {
        net::write(client, net::buffer(kRequest));
        net::read(client, net::buffer(response));
    };

    for (int i = 0; i < 1000; ++i)
        once();
    long count = 0;
    const Clock::time_point start = Clock::now();
    const auto budget = std::chrono::duration<double>(seconds);
    while (Clock::now() - start < budget) {
        for (int i = 0; i < 100; ++i)
            once();
        count += 100;
    }
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    client.shutdown(tcp::socket::shutdown_both);
    client.close();
    echo.join();
    std::printf("round_trip_us %.1f\n", took.count() / static_cast<double>(count));
    return 0;
}
