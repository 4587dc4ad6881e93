// What a program that reads the target sees while text drops arrive: one thread sends
// GET /yo?name=<text> at a fixed rate on one kept-alive loopback connection, another reads the
// whole target file again and again, as fast as it can (open, read to the end, close), and sorts
// every read: whole (the text and line feed of a drop that was sent, or the file's first
// content), empty, missing (the file could not be opened), or other (a text cut short or mixed
// with another).
//
//   oxu_reader_probe PORT TARGET RATE SECONDS
//
// The target must already be the program's location and hold "first\n". Prints one line:
// "reads=N whole=W empty=E missing=M other=O drops=D failed=F" (failed: drops not answered 200).
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// The texts of every drop sent so far, with their line feed, and the file's first content.
class Sent {
  public:
    Sent() { texts_.insert("first\n"); }
    void add(const std::string& text) {
        std::lock_guard hold(mutex_);
        texts_.insert(text + "\n");
    }
    bool contains(const std::string& content) {
        std::lock_guard hold(mutex_);
        return texts_.contains(content);
    }

  private:
    std::mutex mutex_;
    std::set<std::string> texts_;
};

// Texts of a few bytes to a few hundred, so that a cut or a mix shows as a text never sent.
std::string text_of(long drop) {
    return "drop-" + std::to_string(drop) + "-" +
           std::string(static_cast<std::size_t>(drop * 37 % 300), 'x');
}

// Sends one drop and reads its answer; false when the connection failed or the answer was not
// 200 (the connection is then opened again).
bool send_drop(tcp::socket& socket, const tcp::endpoint& to, const std::string& text) {
    boost::system::error_code ec;
    if (!socket.is_open()) {
        socket.connect(to, ec);
        if (ec)
            return false;
        socket.set_option(tcp::no_delay(true));
    }
    const std::string request = "GET /yo?name=" + text + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    net::write(socket, net::buffer(request), ec);
    net::streambuf head;
    const std::size_t head_end = ec ? 0 : net::read_until(socket, head, "\r\n\r\n", ec);
    if (ec) {
        socket.close(ec);
        return false;
    }
    const std::string text_head(
        net::buffers_begin(head.data()),
        net::buffers_begin(head.data()) + static_cast<std::ptrdiff_t>(head_end));
    std::size_t length = 0;
    if (const auto at = text_head.find("Content-Length: "); at != std::string::npos)
        length = std::strtoul(text_head.c_str() + at + 16, nullptr, 10);
    head.consume(head_end);
    if (head.size() < length)
        net::read(socket, head, net::transfer_exactly(length - head.size()), ec);
    if (ec) {
        socket.close(ec);
        return false;
    }
    return text_head.starts_with("HTTP/1.1 200 ");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: oxu_reader_probe PORT TARGET RATE SECONDS\n");
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    const std::string target = argv[2];
    const double rate = std::atof(argv[3]);
    const double seconds = std::atof(argv[4]);

    Sent sent;
    std::atomic<bool> done{false};
    long drops = 0;
    long failed = 0;
    std::thread dropper([&] {
        net::io_context io;
        tcp::socket socket(io);
        const tcp::endpoint to(net::ip::make_address("127.0.0.1"), port);
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        Clock::time_point next = Clock::now();
        const Clock::time_point end = next + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        while (next < end) {
            std::this_thread::sleep_until(next);
            const std::string text = text_of(drops);
            sent.add(text);
            if (!send_drop(socket, to, text))
                ++failed;
            ++drops;
            next += period;
        }
        done = true;
    });

    long reads = 0, whole = 0, empty = 0, missing = 0, other = 0;
    while (!done) {
        std::ifstream in(target, std::ios::binary);
        ++reads;
        if (!in) {
            ++missing;
            continue;
        }
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (content.empty())
            ++empty;
        else if (sent.contains(content))
            ++whole;
        else
            ++other;
    }
    dropper.join();
    std::printf("reads=%ld whole=%ld empty=%ld missing=%ld other=%ld drops=%ld failed=%ld\n", reads,
                whole, empty, missing, other, drops, failed);
    return 0;
}
