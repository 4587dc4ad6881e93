// A stream of page views from another computer on the network (a network namespace of the
// test's own) while drops go to the same target: views of one target share one read, so the
// drops are answered within a second all along; and the page's echo of the target on a console
// nobody reads fills a queue of its own, so the program's other lines are all kept.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"
#include "tests/support/http_client.h"
#include "tests/support/network_peer.h"

namespace oxu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kViewerThreads = 8;
constexpr int kConnectionsPerThread = 16;
constexpr int kDrops = 12;

// The number of times `text` appears in `output`.
std::size_t count_of(const std::string& output, std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + text.size()))
        ++count;
    return count;
}

TEST(PageViewStream, DropsToTheViewedTargetAreAnsweredWithinASecondAndNoLogLineIsLost) {
    NetworkPeer other;
    if (!other.skip_reason().empty())
        GTEST_SKIP() << "no second computer: " << other.skip_reason();
    Program program(load_options({{"OXU_PYREL_ADDRESS", "0.0.0.0"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    const TempFolder folder;
    const auto target = folder / "target.txt";
    // Half a MiB: each view reads it and each page carries it.
    const std::string big(512 * 1024, 'v');
    write_file(target, big);
    ASSERT_EQ(set_location(*port, utf8_of(target))->status, 200);
    program.hold_output(true);  // a console nobody reads

    // The other computer's connections, each with one view in flight at all times.
    std::vector<std::vector<std::unique_ptr<Connection>>> viewers(kViewerThreads);
    ASSERT_TRUE(other.run_inside([&] {
        for (auto& connections : viewers) {
            for (int i = 0; i < kConnectionsPerThread; ++i)
                connections.push_back(std::make_unique<Connection>(*port, other.host_address()));
        }
    }));
    std::atomic<bool> stopping{false};
    std::atomic<long> views{0};
    std::atomic<long> failed_views{0};
    std::vector<std::thread> threads;
    const std::string view = http_request("HEAD", "/");
    for (auto& connections : viewers) {
        threads.emplace_back([&] {
            while (!stopping) {
                for (auto& connection : connections) {
                    if (!connection->send(view))
                        ++failed_views;
                }
                for (auto& connection : connections) {
                    try {
                        const auto answer = connection->receive(true);
                        if (answer && answer->status == 200)
                            ++views;
                        else
                            ++failed_views;
                    } catch (const std::exception&) {  // the client's hang guard
                        ++failed_views;
                    }
                }
            }
        });
    }

    // Drops to the same target meanwhile, each after the target is big again and the views
    // have been reading it; and a drop without its text, whose warning is a line of the log.
    double slowest = 0;
    for (int i = 0; i < kDrops; ++i) {
        write_file(target, big);
        std::this_thread::sleep_for(300ms);
        const auto asked = Clock::now();
        const auto drop = get(*port, "/yo?name=drop" + std::to_string(i));
        const double seconds = seconds_since(asked);
        slowest = std::max(slowest, seconds);
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->status, 200) << i;
        EXPECT_LT(seconds, 1.0) << "drop " << i << " waited behind the views";
        // Compared whole, not printed: a drop that was not written leaves half a MiB there.
        EXPECT_TRUE(read_file(target) == "drop" + std::to_string(i) + "\n") << "drop " << i;
        const auto warned = get(*port, "/yo");
        ASSERT_TRUE(warned);
    }
    stopping = true;
    for (std::thread& thread : threads)
        thread.join();
    report("page_view_stream.views_answered", std::to_string(views.load()));
    report("page_view_stream.slowest_drop_seconds", std::to_string(slowest));
    EXPECT_GT(views.load(), 0);
    EXPECT_EQ(failed_views.load(), 0);

    // Read again, the console gives every warning, and counts the echoes it could not keep.
    program.hold_output(false);
    const std::string_view warning = "Missing required query parameter 'name'.";
    const auto until = Clock::now() + 20s;
    while (count_of(program.output(), warning) < kDrops && Clock::now() < until)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count_of(program.output(), warning), static_cast<std::size_t>(kDrops));
    EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace oxu::test
