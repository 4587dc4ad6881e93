// Page views of one target share one read: views that come while it waits or runs get its
// result, and a view after it reads again.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/routes/shared_view.h"

namespace oxu::web {
namespace {

using namespace std::chrono_literals;
using targets::TargetWork;

// Far more than any read here takes: proves "answered", not speed.
constexpr auto kViewAnswered = 10s;

TEST(SharedViews, ViewsThatComeWhileAReadWaitsOrRunsShareItsPage) {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    std::atomic<int> reads{0};
    std::atomic<int> slow_reads{0};
    std::atomic<int> renders{0};
    TargetWork pool(2, 30s);
    SharedViews views(
        pool,
        [&](const std::string& location) {
            ++reads;
            if (location != "slow")
                return TargetView{{location + " read", true}, Verdict::ok};
            const int read = ++slow_reads;
            open.wait();
            return TargetView{{"slow read " + std::to_string(read), true}, Verdict::ok};
        },
        [&](const std::string&, const Result<TargetView>& view) {
            ++renders;
            return view ? view->content.text : view.error().message;
        });

    std::mutex lock;
    std::vector<std::string> seen;
    std::vector<std::promise<void>> answered(21);
    const auto record = [&](int i) {
        return [&, i](const std::string& page) {
            {
                std::lock_guard hold(lock);
                seen.push_back(page);
            }
            answered[i].set_value();
        };
    };
    for (int i = 0; i < 20; ++i)
        views.view("slow", record(i));
    // Another target is read on its own, while the first read still hangs.
    views.view("other", record(20));
    ASSERT_EQ(answered[20].get_future().wait_for(kViewAnswered), std::future_status::ready);
    opened.set_value();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(answered[i].get_future().wait_for(kViewAnswered), std::future_status::ready);
    EXPECT_EQ(reads.load(), 2);
    EXPECT_EQ(renders.load(), 2);
    ASSERT_EQ(seen.size(), 21u);
    EXPECT_EQ(seen[0], "other read");
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], "slow read 1") << i;

    // The read is over: the next view reads again.
    std::promise<std::string> again;
    views.view("slow", [&](const std::string& page) { again.set_value(page); });
    auto next = again.get_future();
    ASSERT_EQ(next.wait_for(kViewAnswered), std::future_status::ready);
    EXPECT_EQ(next.get(), "slow read 2");
    EXPECT_EQ(reads.load(), 3);
}

// A read that does not answer in time gives every view sharing it the target work's reason.
TEST(SharedViews, AReadThatOverrunsGivesEveryViewTheReason) {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    TargetWork pool(1, 200ms);
    SharedViews views(
        pool,
        [&](const std::string&) {
            open.wait();
            return TargetView{};
        },
        [&](const std::string&, const Result<TargetView>& view) {
            return view ? std::string("read") : view.error().message;
        });
    std::vector<std::promise<std::string>> pages(3);
    for (auto& page : pages)
        views.view("stuck", [&page](const std::string& text) { page.set_value(text); });
    for (auto& page : pages) {
        auto got = page.get_future();
        ASSERT_EQ(got.wait_for(kViewAnswered), std::future_status::ready);
        EXPECT_EQ(got.get(), "The target did not answer within 200 ms.");
    }
    opened.set_value();
}

}  // namespace
}  // namespace oxu::web
