// The target work: order per target, work side by side across targets, and what a caller gets
// when a target does not answer (in time, at once while it is stuck, and again once it answers).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/routes/target_work.h"

namespace oxu::web {
namespace {

using namespace std::chrono_literals;

// Far more than any work here takes, far less than a hang: proves "answered", not speed.
constexpr auto kAnswered = 10s;

// What `done` was called with, once.
struct Answer {
    std::promise<Status> promise;
    std::future<Status> future = promise.get_future();

    std::move_only_function<void(Status)> done() {
        return [this](Status status) { promise.set_value(std::move(status)); };
    }
    bool ready() { return future.wait_for(kAnswered) == std::future_status::ready; }
};

// A system call that does not return until the test lets it.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> open = opened.get_future().share();
    std::move_only_function<void()> work() {
        return [open = open] { open.wait(); };
    }
};

TEST(TargetWork, RunsWorkForOneTargetOneAtATimeInOrderOfArrival) {
    TargetWork pool(4, 5000ms);
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::vector<Answer> answers(40);
    for (int i = 0; i < 40; ++i) {
        pool.run(
            "one",
            [&, i] {
                const int now = ++running;
                most_running = std::max(most_running.load(), now);
                std::this_thread::sleep_for(100us);
                {
                    std::lock_guard hold(lock);
                    order.push_back(i);
                }
                --running;
            },
            answers[i].done());
    }
    for (Answer& answer : answers) {
        ASSERT_TRUE(answer.ready());
        EXPECT_TRUE(answer.future.get());
    }
    EXPECT_EQ(most_running.load(), 1);
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
}

// Two pieces of work that each wait for the other to arrive, for `kAnswered` at most, so that a
// pool that runs them one after the other fails the test instead of hanging it. (Once under
// Wine an earlier form of this test, with std::latch and waits without a bound, never ended.)
class Meeting {
  public:
    bool arrive_and_wait() {
        std::unique_lock hold(lock_);
        ++arrived_;
        met_.notify_all();
        return met_.wait_for(hold, kAnswered, [this] { return arrived_ == 2; });
    }

  private:
    std::mutex lock_;
    std::condition_variable met_;
    int arrived_ = 0;
};

TEST(TargetWork, RunsWorkForDifferentTargetsSideBySide) {
    Meeting meeting;
    std::atomic<bool> a_met{false};
    std::atomic<bool> b_met{false};
    Answer first, second;
    TargetWork pool(2, 30s);  // last, so that it waits for its work before the rest goes
    pool.run(
        "a", [&] { a_met = meeting.arrive_and_wait(); }, first.done());
    pool.run(
        "b", [&] { b_met = meeting.arrive_and_wait(); }, second.done());
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    EXPECT_TRUE(first.future.get());
    EXPECT_TRUE(second.future.get());
    EXPECT_TRUE(a_met) << "the work for one target waited for the other's";
    EXPECT_TRUE(b_met);
}

TEST(TargetWork, AStuckTargetIsAnsweredInTimeRefusedAtOnceAndUsedAgainOnceItAnswers) {
    TargetWork pool(2, 300ms);
    Gate gate;
    Answer stuck, behind;
    std::atomic<bool> behind_ran{false};
    const auto asked = std::chrono::steady_clock::now();
    pool.run("stuck", gate.work(), stuck.done());
    pool.run(
        "stuck", [&] { behind_ran = true; }, behind.done());

    // Both answered once the first overran its limit; the one behind it is never run.
    ASSERT_TRUE(stuck.ready());
    ASSERT_TRUE(behind.ready());
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    const Status timed_out = stuck.future.get();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message, "The target did not answer within 300 ms.");
    EXPECT_FALSE(behind.future.get());

    // While the first still hangs, the target is refused at once, and other targets work.
    Answer refused, other;
    pool.run(
        "stuck", [&] { behind_ran = true; }, refused.done());
    ASSERT_EQ(refused.future.wait_for(0s), std::future_status::ready);
    const Status refusal = refused.future.get();
    ASSERT_FALSE(refusal);
    EXPECT_NE(refusal.error().message.find("The target has not answered for"), std::string::npos)
        << refusal.error().message;
    pool.run(
        "other", [] {}, other.done());
    ASSERT_TRUE(other.ready());
    EXPECT_TRUE(other.future.get());

    // Once the hanging call returns, the target takes work again.
    gate.opened.set_value();
    Status again = fail("not run");
    for (int attempt = 0; attempt < 100 && !again; ++attempt) {
        Answer answer;
        pool.run(
            "stuck", [&] { behind_ran = true; }, answer.done());
        ASSERT_TRUE(answer.ready());
        again = answer.future.get();
        if (!again)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(again) << again.error().message;
    EXPECT_TRUE(behind_ran.load());
}

TEST(TargetWork, NoMoreThreadsHangThanThePoolHas) {
    TargetWork pool(2, 300ms);
    Gate gate;
    Answer first, second, third;
    std::atomic<bool> third_ran{false};
    pool.run("a", gate.work(), first.done());
    pool.run("b", gate.work(), second.done());
    pool.run(
        "c", [&] { third_ran = true; }, third.done());
    ASSERT_TRUE(third.ready());
    EXPECT_FALSE(third.future.get()) << "no thread was free for it within the limit";
    EXPECT_FALSE(third_ran.load());
    gate.opened.set_value();
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
}

TEST(TargetWork, GivesTheValueOfTheWorkOrAnErrorWhenItThrows) {
    TargetWork pool(1, 5000ms);
    std::promise<Result<int>> value;
    pool.run<int>(
        "t", [] { return 42; }, [&](Result<int> got) { value.set_value(got); });
    const Result<int> got = value.get_future().get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 42);

    Answer threw;
    pool.run(
        "t", [] { throw std::runtime_error("disk on fire"); }, threw.done());
    ASSERT_TRUE(threw.ready());
    const Status status = threw.future.get();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "The work on the target failed: disk on fire");
}

}  // namespace
}  // namespace oxu::web
