// The launch watch: a watch hears the bound port once, whether the server launched before the
// watch began or while it stood, and never after the watch is gone. The port cell is one per
// process and is stored once, so the whole story is one test.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "web/port_cell.h"

namespace oxu::web {
namespace {

TEST(ServerLaunch, AWatchHearsThePortOnceBeforeOrAfterTheLaunch) {
    std::vector<std::uint16_t> gone_heard;
    {
        const ServerLaunchWatch gone([&](std::uint16_t port) { gone_heard.push_back(port); });
    }

    std::vector<std::uint16_t> heard;
    {
        const ServerLaunchWatch watch([&](std::uint16_t port) {
            // Told after the cell holds the port: a notice that reads it sees the same.
            EXPECT_EQ(server_port(), port);
            heard.push_back(port);
        });
        EXPECT_TRUE(heard.empty());
        std::thread server([] { store_server_port(8123); });
        server.join();
    }
    EXPECT_EQ(heard, std::vector<std::uint16_t>{8123});
    EXPECT_TRUE(gone_heard.empty());

    // A tray that comes up after the launch is told at once, on its own thread.
    std::vector<std::uint16_t> late;
    const std::thread::id here = std::this_thread::get_id();
    const ServerLaunchWatch late_watch([&](std::uint16_t port) {
        EXPECT_EQ(std::this_thread::get_id(), here);
        late.push_back(port);
    });
    EXPECT_EQ(late, std::vector<std::uint16_t>{8123});
}

}  // namespace
}  // namespace oxu::web
