// The server failure cell: a watch hears the reason once, whether the server thread ended before
// the watch began or while it stood, and never after the watch is gone. The cell is one per
// process and is set once, so the whole story is one test.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "web/server_failure.h"

namespace oxu::web {
namespace {

TEST(ServerFailure, AWatchHearsTheReasonOnceBeforeOrAfterTheFailure) {
    std::vector<std::string> gone_heard;
    {
        const ServerFailureWatch gone([&](const std::string& r) { gone_heard.push_back(r); });
    }

    std::vector<std::string> heard;
    {
        const ServerFailureWatch watch([&](const std::string& r) { heard.push_back(r); });
        EXPECT_TRUE(heard.empty());
        std::thread server([] { report_server_failure("Cannot serve at 0.0.0.0:8000: in use"); });
        server.join();
        // Reported once only: the thread ends once.
        report_server_failure("a second report");
    }
    EXPECT_EQ(heard, std::vector<std::string>{"Cannot serve at 0.0.0.0:8000: in use"});
    EXPECT_TRUE(gone_heard.empty());

    // A tray that comes up after the server has failed is told at once, on its own thread.
    std::vector<std::string> late;
    const std::thread::id here = std::this_thread::get_id();
    const ServerFailureWatch late_watch([&](const std::string& r) {
        EXPECT_EQ(std::this_thread::get_id(), here);
        late.push_back(r);
    });
    EXPECT_EQ(late, std::vector<std::string>{"Cannot serve at 0.0.0.0:8000: in use"});
}

}  // namespace
}  // namespace oxu::web
