// The count a stopping server waits on: closing says whether every request begun has ended.
#include <gtest/gtest.h>

#include <chrono>

#include "web/http/requests_in_progress.h"

namespace oxu::web {
namespace {

using std::chrono::milliseconds;

TEST(RequestsInProgress, ClosingWaitsForEveryRequestBegun) {
    RequestsInProgress requests;
    EXPECT_FALSE(requests.closing());
    requests.begin();
    requests.begin();
    EXPECT_FALSE(requests.close_and_wait(milliseconds(0))) << "two are still in progress";
    EXPECT_TRUE(requests.closing());
    requests.end();
    EXPECT_FALSE(requests.close_and_wait(milliseconds(0))) << "one is still in progress";
    requests.end();
    EXPECT_TRUE(requests.close_and_wait(milliseconds(0)));
}

}  // namespace
}  // namespace oxu::web
