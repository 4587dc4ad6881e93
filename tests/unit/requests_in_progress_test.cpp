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

// A session takes a request only through try_begin: counted (and so waited for) before closing
// begins, refused and not counted after.
TEST(RequestsInProgress, ARequestIsTakenOnlyBeforeClosingBegins) {
    RequestsInProgress requests;
    ASSERT_TRUE(requests.try_begin());
    EXPECT_FALSE(requests.close_and_wait(milliseconds(0))) << "the request taken is waited for";
    EXPECT_FALSE(requests.try_begin());
    EXPECT_FALSE(requests.close_and_wait(milliseconds(0))) << "a refused one is not counted";
    requests.end();
    EXPECT_TRUE(requests.close_and_wait(milliseconds(0)));
    EXPECT_FALSE(requests.try_begin());
    EXPECT_TRUE(requests.close_and_wait(milliseconds(0)));
}

}  // namespace
}  // namespace oxu::web
