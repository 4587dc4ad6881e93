// When a text clears itself: once its time is up, not when a newer write came first (before the
// clear was due, or while it waited its turn in the target work), and later when a newer write
// asked for a clear of its own.
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "targets/clear_timers.h"
#include "targets/target_work.h"

namespace oxu::targets {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far more than any clear here takes to come: proves "cleared", not speed.
constexpr auto kCleared = 20s;

// The clears written, by location, with the time each came.
class Written {
  public:
    void add(const std::string& location) {
        const std::lock_guard hold(lock_);
        times_[location].push_back(Clock::now());
        changed_.notify_all();
    }
    std::vector<Clock::time_point> of(const std::string& location) {
        const std::lock_guard hold(lock_);
        return times_[location];
    }
    bool wait_for(const std::string& location) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, kCleared, [&] { return !times_[location].empty(); });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Clock::time_point>> times_;
};

TEST(ClearTimers, ATextClearsOnceItsTimeIsUpUnlessANewerWriteCameFirst) {
    Written written;
    TargetWork work(2, 30s);
    ClearTimers* timers_seen = nullptr;
    ClearTimers timers(work, [&](const std::string& location, ReplaceMode mode) {
        EXPECT_EQ(mode, ReplaceMode::in_place);
        written.add(location);
        // As a drop's write does.
        timers_seen->after_write(location, std::nullopt, mode);
    });
    timers_seen = &timers;

    // "waiting": the clear is handed in while the target work is busy with the file, and a
    // newer write comes while it waits its turn.
    std::promise<void> release;
    work.run(
        "waiting", [open = release.get_future().share()] { open.wait(); }, [](Status) {});

    const auto start = Clock::now();
    timers.after_write("plain", 1s, ReplaceMode::in_place);
    timers.after_write("newer", 1s, ReplaceMode::in_place);
    timers.after_write("newer", std::nullopt, ReplaceMode::in_place);
    timers.after_write("again", 1s, ReplaceMode::in_place);
    timers.after_write("waiting", 1s, ReplaceMode::in_place);
    std::this_thread::sleep_for(500ms);
    timers.after_write("again", 1s, ReplaceMode::in_place);  // due 1.5 s after the start

    ASSERT_TRUE(written.wait_for("plain"));
    ASSERT_TRUE(written.wait_for("again"));
    // The clear for "waiting" is in the target work by now, behind the busy piece.
    std::this_thread::sleep_until(start + 1500ms);
    timers.after_write("waiting", std::nullopt, ReplaceMode::in_place);
    release.set_value();
    std::promise<void> idle;
    work.run(
        "waiting", [] {}, [&](Status) { idle.set_value(); });
    idle.get_future().wait();

    EXPECT_GE(written.of("plain").at(0) - start, 1s);
    EXPECT_EQ(written.of("plain").size(), 1u);
    EXPECT_GE(written.of("again").at(0) - start, 1500ms) << "the newer write's clear counts";
    EXPECT_EQ(written.of("again").size(), 1u);
    EXPECT_TRUE(written.of("newer").empty());
    EXPECT_TRUE(written.of("waiting").empty());
    EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace oxu::targets
