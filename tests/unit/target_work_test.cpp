// The target work: order per target, work side by side across targets, and what a caller gets
// when a target does not answer (in time, at once while it is stuck, and again once it answers).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "targets/target_work.h"

namespace oxu::targets {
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

// Each stuck call's thread is replaced, so any number of stuck targets up to the bound leaves
// other targets their threads; all the stuck ones overrun at once, as they would in the program.
TEST(TargetWork, OtherTargetsAreAnsweredWithAnyNumberOfStuckTargetsUpToTheBound) {
    for (const std::size_t stuck_count : {std::size_t{5}, std::size_t{16}}) {
        SCOPED_TRACE("stuck targets: " + std::to_string(stuck_count));
        Gate gate;
        std::vector<Answer> stuck(stuck_count);
        TargetWork pool(4, 200ms, 16);
        // Four at a time, as many as there are threads: each wave overruns and is replaced.
        for (std::size_t i = 0; i < stuck_count; ++i) {
            pool.run("stuck " + std::to_string(i), gate.work(), stuck[i].done());
            if (i % 4 == 3 || i + 1 == stuck_count) {
                for (std::size_t j = i - i % 4; j <= i; ++j) {
                    ASSERT_TRUE(stuck[j].ready());
                    EXPECT_FALSE(stuck[j].future.get()) << "stuck target " << j;
                }
            }
        }
        // Four healthy targets at once: each still has a thread of its own.
        Meeting first_pair, second_pair;
        std::vector<Answer> healthy(4);
        std::atomic<int> met{0};
        for (int i = 0; i < 4; ++i) {
            Meeting& meeting = i < 2 ? first_pair : second_pair;
            pool.run(
                "healthy " + std::to_string(i),
                [&] {
                    if (meeting.arrive_and_wait())
                        ++met;
                },
                healthy[i].done());
        }
        for (Answer& answer : healthy) {
            ASSERT_TRUE(answer.ready());
            EXPECT_TRUE(answer.future.get());
        }
        EXPECT_EQ(met.load(), 4) << "healthy targets shared threads";
        gate.opened.set_value();
    }
}

// Past the bound a thread that hangs is not replaced: the pool is short of it until a stuck
// call returns, and then has its threads again.
TEST(TargetWork, PastTheBoundAHangingThreadIsNotReplacedUntilAStuckCallReturns) {
    TargetWork pool(1, 200ms, 2);
    Gate gate;
    std::vector<Answer> stuck(3);
    for (std::size_t i = 0; i < stuck.size(); ++i) {
        pool.run("stuck " + std::to_string(i), gate.work(), stuck[i].done());
        ASSERT_TRUE(stuck[i].ready());
        EXPECT_FALSE(stuck[i].future.get());
        if (i == 1) {  // two hang, both replaced: the pool still has its thread
            Answer healthy;
            pool.run(
                "healthy", [] {}, healthy.done());
            ASSERT_TRUE(healthy.ready());
            EXPECT_TRUE(healthy.future.get());
        }
    }
    // The third hangs past the bound: nothing is left to run other work within its limit.
    Answer starved;
    std::atomic<bool> starved_ran{false};
    pool.run(
        "starved", [&] { starved_ran = true; }, starved.done());
    ASSERT_TRUE(starved.ready());
    EXPECT_FALSE(starved.future.get()) << "no thread was free for it within the limit";
    EXPECT_FALSE(starved_ran.load());

    gate.opened.set_value();
    Answer again;
    pool.run(
        "healthy", [] {}, again.done());
    ASSERT_TRUE(again.ready());
    EXPECT_TRUE(again.future.get());
}

// The late result of work that overran is let go by the thread that ran it, not under the pool's
// lock: a result whose release hangs (a close on a file that stopped answering) holds up no other
// target, nor the caller of run().
TEST(TargetWork, ALateResultThatIsSlowToLetGoHoldsUpNoOtherTarget) {
    // A value whose last copy blocks in its destructor until the gate opens.
    struct SlowToRelease {
        std::shared_future<void> open;
        SlowToRelease(std::shared_future<void> open) : open(std::move(open)) {}
        SlowToRelease(SlowToRelease&& other) noexcept : open(std::move(other.open)) {
            other.open = {};
        }
        ~SlowToRelease() {
            if (open.valid())
                open.wait();
        }
    };
    Gate work_gate, release_gate;
    TargetWork pool(2, 200ms, 16);
    std::promise<bool> late_answer;
    pool.run<SlowToRelease>(
        "slow",
        [work = work_gate.open, release = release_gate.open] {
            work.wait();
            return SlowToRelease(release);
        },
        [&](Result<SlowToRelease> got) { late_answer.set_value(got.has_value()); });
    auto answered = late_answer.get_future();
    ASSERT_EQ(answered.wait_for(kAnswered), std::future_status::ready);
    EXPECT_FALSE(answered.get());
    work_gate.opened.set_value();  // the work returns late; its result is let go, and hangs
    std::this_thread::sleep_for(100ms);

    // run() and other work go on meanwhile; run() on a thread of its own, so that a pool that
    // holds its lock fails the test instead of hanging it.
    auto other = std::make_shared<Answer>();
    std::thread asker([&pool, other] {
        pool.run(
            "other", [] {}, other->done());
    });
    const bool other_answered = other->ready();
    EXPECT_TRUE(other_answered) << "the pool was held while a late result was let go";
    release_gate.opened.set_value();
    asker.join();
    if (other_answered) {
        EXPECT_TRUE(other->future.get());
    }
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
}  // namespace oxu::targets
