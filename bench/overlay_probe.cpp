// The overlay's event stream under load: opens STREAMS connections to GET /overlay/events on
// 127.0.0.1:PORT and reads each one's first event, then
//   latency: sends ROUNDS drops one after the other (GET /yo?name=probe-<n>, each on a kept-alive
//            connection), each GAP_MS after the last stream had the one before (default 0), and
//            times each from the moment its request is written until the last stream has
//            received its event; prints the median and 99th percentile in µs, and how many
//            events arrived on each stream in all (each stream must see every drop once);
//   hold:    keeps the streams open, reading, until standard input closes (for the memory a
//            stream costs);
//   rate:    with the streams open and read, sends drops on CONNECTIONS kept-alive connections
//            for SECONDS, each connection's next drop right after its answer, and prints the
//            drops answered per second (STREAMS may be 0).
//
//   oxu_overlay_probe latency PORT STREAMS ROUNDS [GAP_MS]
//   oxu_overlay_probe hold PORT STREAMS
//   oxu_overlay_probe rate PORT STREAMS CONNECTIONS SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "overlay_probe: %s\n", message.c_str());
    std::exit(2);
}

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        die("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        die("cannot connect to port " + std::to_string(port));
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            die("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

struct Stream {
    int fd = -1;
    std::string pending;
    std::size_t events = 0;  // events with "data: probe-" seen
    long last = -1;          // the last drop number seen
    std::size_t blocks = 0;  // everything up to an empty line: the head with the first event, ...
};

// Reads what is there; counts the drops' events. False when the stream ended.
bool read_stream(Stream& stream) {
    char buffer[65536];
    const ssize_t n = recv(stream.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    stream.pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = stream.pending.find("\n\n")) != std::string::npos) {
        const std::string event = stream.pending.substr(0, end);
        stream.pending.erase(0, end + 2);
        ++stream.blocks;
        const std::size_t at = event.find("data: probe-");
        if (at != std::string::npos) {
            ++stream.events;
            stream.last = std::strtol(event.c_str() + at + 12, nullptr, 10);
        }
    }
    return true;
}

std::vector<Stream> open_streams(int port, int count, int epoll) {
    std::vector<Stream> streams(static_cast<std::size_t>(count));
    const std::string request =
        "GET /overlay/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    for (std::size_t i = 0; i < streams.size(); ++i) {
        streams[i].fd = connect_to(port);
        send_all(streams[i].fd, request);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(epoll, EPOLL_CTL_ADD, streams[i].fd, &event);
    }
    // Each stream's head and first event.
    for (Stream& stream : streams) {
        while (stream.blocks == 0) {
            pollfd wait{stream.fd, POLLIN, 0};
            poll(&wait, 1, 10000);
            if (!read_stream(stream))
                die("a stream ended before its first event");
        }
        stream.events = 0;
    }
    return streams;
}

long percentile(std::vector<long> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()));
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        die("usage: overlay_probe latency PORT STREAMS ROUNDS | hold PORT STREAMS");
    const std::string mode = argv[1];
    const int port = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const int epoll = epoll_create1(0);
    std::vector<Stream> streams = open_streams(port, count, epoll);

    if (mode == "hold") {
        std::printf("open %d\n", count);
        std::fflush(stdout);
        std::vector<epoll_event> ready(1024);
        for (;;) {
            pollfd input{0, POLLIN, 0};
            if (poll(&input, 1, 0) > 0) {
                char byte;
                if (read(0, &byte, 1) <= 0)
                    return 0;
            }
            const int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 100);
            for (int i = 0; i < n; ++i)
                read_stream(streams[ready[static_cast<std::size_t>(i)].data.u64]);
        }
    }

    if (mode == "rate") {
        const int connections = argc > 4 ? std::atoi(argv[4]) : 1;
        const int seconds = argc > 5 ? std::atoi(argv[5]) : 5;
        const std::string request = "GET /yo?name=bench HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const std::uint64_t kDrop = std::uint64_t(1) << 40;
        std::vector<int> drops;
        std::vector<std::string> answers(static_cast<std::size_t>(connections));
        for (int i = 0; i < connections; ++i) {
            drops.push_back(connect_to(port));
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = kDrop + static_cast<std::uint64_t>(i);
            epoll_ctl(epoll, EPOLL_CTL_ADD, drops.back(), &event);
            send_all(drops.back(), request);
        }
        std::vector<epoll_event> ready(1024);
        long answered = 0;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            const int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 100);
            for (int i = 0; i < n; ++i) {
                const std::uint64_t key = ready[static_cast<std::size_t>(i)].data.u64;
                if (key < kDrop) {
                    read_stream(streams[key]);
                    continue;
                }
                const std::size_t at = static_cast<std::size_t>(key - kDrop);
                char buffer[4096];
                const ssize_t got = recv(drops[at], buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0)
                    die("a drop connection was closed");
                if (got < 0)
                    continue;
                answers[at].append(buffer, static_cast<std::size_t>(got));
                std::size_t done;
                while ((done = answers[at].find("</span>")) != std::string::npos) {
                    answers[at].erase(0, done + 7);
                    ++answered;
                    send_all(drops[at], request);
                }
            }
        }
        std::printf("%.0f\n", static_cast<double>(answered) / seconds);
        return 0;
    }

    const int rounds = argc > 4 ? std::atoi(argv[4]) : 200;
    const std::chrono::milliseconds gap(argc > 5 ? std::atoi(argv[5]) : 0);
    const int drop = connect_to(port);
    std::vector<long> micros;
    std::vector<long> answer_micros;  // the same run's baseline: the drop's own answer
    std::vector<epoll_event> ready(1024);
    for (long round = 0; round < rounds; ++round) {
        if (round > 0 && gap.count() > 0)
            std::this_thread::sleep_for(gap);
        const std::string request =
            "GET /yo?name=probe-" + std::to_string(round) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const Clock::time_point start = Clock::now();
        send_all(drop, request);
        std::size_t behind = streams.size();
        std::string answer;
        bool answered = false;
        while (behind > 0 || !answered) {
            if (!answered) {
                char buffer[4096];
                const ssize_t n = recv(drop, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    answer.append(buffer, static_cast<std::size_t>(n));
                if (answer.find("</span>") != std::string::npos) {
                    answered = true;
                    answer_micros.push_back(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                            .count());
                }
            }
            const int n = behind == 0
                              ? 0
                              : epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()),
                                           answered ? 10000 : 0);
            for (int i = 0; i < n; ++i) {
                Stream& stream = streams[ready[static_cast<std::size_t>(i)].data.u64];
                const long before = stream.last;
                if (!read_stream(stream))
                    die("a stream ended");
                if (before != round && stream.last == round)
                    --behind;
            }
            if (n == 0 && answered && behind > 0)
                die("no event within 10 s");
            if (behind == 0 && micros.size() == static_cast<std::size_t>(round))
                micros.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                        .count());
        }
    }
    std::size_t fewest = SIZE_MAX, most = 0;
    for (const Stream& stream : streams) {
        fewest = std::min(fewest, stream.events);
        most = std::max(most, stream.events);
    }
    std::printf(
        "streams %d drops %d gap_ms %d last_event_p50_us %ld p99_us %ld answer_p50_us %ld p99_us "
        "%ld "
        "events_per_stream %zu..%zu\n",
        count, rounds, static_cast<int>(gap.count()), percentile(micros, 0.5),
        percentile(micros, 0.99), percentile(answer_micros, 0.5), percentile(answer_micros, 0.99),
        fewest, most);
    return 0;
}
