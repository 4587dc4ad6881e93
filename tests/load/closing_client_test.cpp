// A client that closes its connection right after sending GET /yo?name=...: the program has the
// whole request by then, so it writes the text whole, and only the answer is lost. A client that
// resets the connection instead (an abortive close) may take the request with it before the
// program reads it; then nothing is written. Never half a text either way.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"
#include "tests/load/traffic.h"

namespace oxu::test {
namespace {

constexpr int kClosingClients = 40;

// Sends `request` on a new connection and closes it at once, without reading; `reset` closes
// with a zero linger time, so the system sends RST instead of FIN.
void send_and_leave(std::uint16_t port, const std::string& request, bool reset) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), port));
    net::write(socket, net::buffer(request));
    if (reset)
        socket.set_option(net::socket_base::linger(true, 0));
    boost::system::error_code ignored;
    socket.close(ignored);
}

// Waits until `target` holds `expected`, or until `patience` has passed; gives what it holds
// then.
std::string wait_for_content(const std::filesystem::path& target, const std::string& expected,
                             std::chrono::milliseconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    std::string content = read_file(target);
    while (content != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        content = read_file(target);
    }
    return content;
}

class ClosingClient : public ::testing::Test {
  protected:
    void SetUp() override {
        program_.emplace(load_options());
        port_ = program_->wait_for_port().value_or(0);
        ASSERT_NE(port_, 0) << program_->output();
        write_file(target_, "before\n");
        ASSERT_EQ(set_location(port_, utf8_of(target_))->status, 200);
    }

    // A text of its own for client `i`, some of them kilobytes long.
    static std::string name_for(std::string_view kind, int i) {
        return std::string(kind) + std::to_string(i) + "-" + std::string((i * 97) % 4000, 'y');
    }

    std::optional<Program> program_;
    std::uint16_t port_ = 0;
    TempFolder folder_;
    std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(ClosingClient, ATextWhoseClientClosedAtOnceIsWrittenWhole) {
    for (int i = 0; i < kClosingClients; ++i) {
        const std::string name = name_for("closed", i);
        send_and_leave(port_, drop_request(port_, name), false);
        EXPECT_EQ(wait_for_content(target_, name + "\n", kHangGuard), name + "\n")
            << "client " << i;
    }
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(get(port_, "/yo?name=after")->status, 200);
}

TEST_F(ClosingClient, ATextWhoseClientResetTheConnectionIsWrittenWholeOrNotAtAll) {
    std::set<std::string> sent{"before"};
    int whole = 0;
    int not_written = 0;
    for (int i = 0; i < kClosingClients; ++i) {
        const std::string name = name_for("reset", i);
        sent.insert(name);
        send_and_leave(port_, drop_request(port_, name), true);
        // A request the program did get is written within moments; one it did not get never is.
        // Counted as not written when it has not shown within the wait; the file must hold one
        // sent text whole in any case.
        const std::string content =
            wait_for_content(target_, name + "\n", std::chrono::milliseconds(3000));
        if (content == name + "\n")
            ++whole;
        else
            ++not_written;
        EXPECT_EQ(judge_target(read_file(target_), sent), TargetState::one_text) << "client " << i;
    }
    report("closing.reset_clients_written_whole", std::to_string(whole));
    report("closing.reset_clients_not_written", std::to_string(not_written));
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(get(port_, "/yo?name=after")->status, 200);
}

TEST_F(ClosingClient, ClientsThatLeaveHalfWayThroughTheIconDoNotEndTheProgram) {
    // The icon is larger than the sockets' buffers: each client reads a little of it and closes
    // (every other one with a zero linger) while the program is still sending. Its next send
    // then finds the connection gone, which must end that connection only.
    for (int i = 0; i < kClosingClients; ++i) {
        net::io_context io;
        tcp::socket socket(io);
        // A small window, so that the program cannot hand the whole icon to the system at once.
        socket.open(tcp::v4());
        socket.set_option(net::socket_base::receive_buffer_size(4096));
        socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
        net::write(socket, net::buffer(icon_request(port_)));
        char some[1024];
        boost::system::error_code ec;
        net::read(socket, net::buffer(some), ec);
        ASSERT_FALSE(ec) << "client " << i << ": " << ec.message();
        if (i % 2 == 1)
            socket.set_option(net::socket_base::linger(true, 0));
        socket.close(ec);
    }
    EXPECT_TRUE(program_->running()) << program_->output();
    EXPECT_EQ(get(port_, "/favicon.ico")->status, 200);
    EXPECT_EQ(get(port_, "/yo?name=after")->status, 200);
}

}  // namespace
}  // namespace oxu::test
