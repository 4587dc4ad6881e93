// Times the program's start: from just before it is spawned to the end of its first answer.
//
//   oxu_start_probe PROGRAM FOLDER RUNS
//
// Each run picks a free loopback port, starts PROGRAM in FOLDER with HOME=FOLDER and
// TMPDIR=FOLDER/tmp on that port, connects again and again until the port takes the connection,
// sends GET /yo?name=start and reads the whole answer, then kills the program. The first run
// finds no settings database and creates it; later runs find it. Prints one line per run,
// "run I: M ms", and exits non-zero when a run got no 200 answer within 10 seconds.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// A polling budget for a program that never answers; a healthy start is far quicker.
constexpr auto kGiveUpAfter = std::chrono::seconds(10);

unsigned short free_port(net::io_context& io) {
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Connects until the program listens, then one request; true for a complete 200 answer.
bool first_answer(net::io_context& io, unsigned short port, Clock::time_point start) {
    const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
    while (Clock::now() - start < kGiveUpAfter) {
        tcp::socket socket(io);
        beast::error_code ec;
        socket.connect(server, ec);
        if (ec) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        http::request<http::empty_body> request{http::verb::get, "/yo?name=start", 11};
        request.set(http::field::host, "127.0.0.1");
        http::write(socket, request, ec);
        if (ec)
            return false;
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response, ec);
        return !ec && response.result() == http::status::ok;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM FOLDER RUNS\n", argv[0]);
        return 2;
    }
    const std::filesystem::path program = argv[1];
    const std::filesystem::path folder = argv[2];
    const int runs = std::atoi(argv[3]);
    std::filesystem::create_directories(folder / "tmp");

    net::io_context io;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        const unsigned short port = free_port(io);
        oxu::test::Environment env;
        for (auto& [name, value] : oxu::test::ChildProcess::current_environment()) {
            if (!name.starts_with("OXU_PYREL_") && name != "HOME" && name != "TMPDIR")
                env.emplace_back(name, value);
        }
        env.emplace_back("HOME", folder.string());
        env.emplace_back("TMPDIR", (folder / "tmp").string());
        env.emplace_back("OXU_PYREL_ADDRESS", "127.0.0.1");
        env.emplace_back("OXU_PYREL_PORT", std::to_string(port));
        env.emplace_back("OXU_PYREL_LOG", "off");

        const Clock::time_point start = Clock::now();
        oxu::test::ChildProcess child(program, folder, env);
        const bool answered = first_answer(io, port, start);
        const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start);
        child.kill();
        if (!answered) {
            std::printf("run %d: no answer\n", run);
            ++failures;
            continue;
        }
        std::printf("run %d: %.2f ms\n", run, elapsed.count());
    }
    return failures == 0 ? 0 : 1;
}
