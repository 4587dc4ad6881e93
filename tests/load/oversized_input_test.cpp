// Requests far larger than the server reads: a 1 MiB request head and form bodies of 64 MiB,
// many at once. They are refused without the server's memory growing with them.
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"

namespace oxu::test {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kOversizedClients = 16;
constexpr std::size_t kHeadBytes = kMiB;
constexpr std::size_t kBodyBytes = 64 * kMiB;
// Room for allocator and thread noise; a server that kept what these clients send would need
// more than this many times over.
constexpr std::uint64_t kMarginKib = 8 * 1024;

struct Outcome {
    bool answered = false;
    int status = 0;
};

// A head that never ends within the limit: the server answers 431 and closes, reading no more
// than its head limit and what it drains so that the answer is not lost to a reset.
Outcome send_huge_head(std::uint16_t port) {
    Connection connection(port);
    std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    head.append(kHeadBytes, 'h');
    head += "\r\n\r\n";
    connection.send(head);  // fails part-way once the server has closed
    const auto response = connection.receive();
    return {response.has_value(), response ? response->status : 0};
}

// A form that announces 64 MiB and sends it in pieces until the server stops taking them. It is
// over the form limit, so it is refused (413) and stores nothing, if the answer gets through
// before the connection closes.
Outcome send_huge_body(std::uint16_t port) {
    Connection connection(port);
    const std::string start = "location=x&";
    connection.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kFormType +
                    "Content-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n" + start);
    const std::string piece(kMiB, 'b');
    std::size_t sent = start.size();
    while (sent < kBodyBytes) {
        const std::size_t size = std::min(piece.size(), kBodyBytes - sent);
        if (!connection.send(std::string_view(piece).substr(0, size)))
            break;
        sent += size;
    }
    const auto response = connection.receive();
    return {response.has_value(), response ? response->status : 0};
}

TEST(Oversized, HugeHeadsAndBodiesDoNotGrowTheServer) {
    Program program(load_options());
    const std::uint16_t port = program.wait_for_port().value_or(0);
    ASSERT_NE(port, 0) << program.output();
    // Warm up: every worker has served, so its stack and buffers are counted already.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(get(port, "/")->status, 200);
    const std::size_t rows_before = stored_rows(program).size();
    const std::optional<ProcessUse> before = process_use(program);
    ASSERT_TRUE(before.has_value());

    std::vector<std::future<Outcome>> heads;
    std::vector<std::future<Outcome>> bodies;
    for (std::size_t i = 0; i < kOversizedClients; ++i) {
        heads.push_back(std::async(std::launch::async, send_huge_head, port));
        bodies.push_back(std::async(std::launch::async, send_huge_body, port));
    }
    std::size_t heads_answered = 0;
    std::size_t bodies_answered = 0;
    for (auto& head : heads) {
        const Outcome outcome = head.get();
        if (outcome.answered) {
            ++heads_answered;
            EXPECT_EQ(outcome.status, 431);
        }
    }
    for (auto& body : bodies) {
        const Outcome outcome = body.get();
        if (outcome.answered) {
            ++bodies_answered;
            EXPECT_EQ(outcome.status, 413);
        }
    }
    const std::optional<ProcessUse> after = process_use(program);
    ASSERT_TRUE(after.has_value());

    report("oversized.clients", std::to_string(kOversizedClients) + " heads of 1 MiB, " +
                                    std::to_string(kOversizedClients) + " bodies of 64 MiB");
    report("oversized.heads_answered", std::to_string(heads_answered));
    report("oversized.bodies_answered_before_close", std::to_string(bodies_answered));
    report("oversized.rss_kib",
           std::to_string(before->rss_kib) + " -> " + std::to_string(after->rss_kib));
    report("oversized.peak_kib",
           std::to_string(before->hwm_kib) + " -> " + std::to_string(after->hwm_kib));
    EXPECT_EQ(heads_answered, kOversizedClients)
        << "a head over the limit gets 431 before the close";
    EXPECT_LT(after->hwm_kib, before->hwm_kib + kMarginKib);
    EXPECT_EQ(stored_rows(program).size(), rows_before);

    // Still serving.
    EXPECT_TRUE(program.running()) << program.output();
    EXPECT_EQ(get(port, "/")->status, 200);
}

}  // namespace
}  // namespace oxu::test
