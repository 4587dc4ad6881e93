/*
 * A write reported to after_write has its whole second compared with the one last kept for its
 * target, and an equal second leaves a pending touch. A timer thread collects touches that have
 * come due and passes them to the TargetWork, whose threads run them; failures go to the drop's
 * sink. One mutex guards the map shared by writers, timer and touches, and is released around
 * calls into the TargetWork and the file. A generation number ties a touch to its write, so one
 * overtaken by a newer write does nothing.
 */
#include "targets/modified_time_touch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace oxu::targets {
namespace {

using WallClock = std::chrono::system_clock;
using Second = std::chrono::sys_seconds;

Second second_of(std::chrono::sys_time<std::chrono::nanoseconds> time) {
    // Rounds down, also for times before 1970, where a cast would round toward zero.
    return std::chrono::floor<std::chrono::seconds>(time);
}

// Targets with nothing pending are forgotten once their last time is this old: a drop then
// lands in another second anyway. Looked for only when this many targets are known.
constexpr std::chrono::seconds kForgetAfter{2};
constexpr std::size_t kForgetFrom = 8;

}  // namespace

struct ModifiedTimeTouch::State : std::enable_shared_from_this<State> {
    struct Pending {
        WallClock::time_point due;
        FileStamp written;
        std::uint64_t generation = 0;
        LogSink failures;  // the drop's
    };

    struct Target {
        std::optional<Second> last;    // the whole second the program last gave the file
        std::uint64_t generation = 0;  // one more with every write
        std::optional<Pending> pending;
    };

    explicit State(TargetWork& work) : work(work) {}

    // Used only on the timer thread, which the destructor joins, so the TargetWork must live until
    // then.
    TargetWork& work;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::unordered_map<std::string, Target> targets;

    // Call with the mutex held and before taking a reference into the map, since entries are
    // erased. A last second of 12:00:05 is dropped once the clock passes 12:00:07.
    void forget_old(WallClock::time_point now) {
        if (targets.size() < kForgetFrom)
            return;
        std::erase_if(targets, [&](const auto& entry) {
            const Target& target = entry.second;
            return !target.pending && (!target.last || *target.last + kForgetAfter < now);
        });
    }

    // The timer: hands each touch in when it is due.
    void run() {
        std::unique_lock hold(mutex);
        while (!stopping) {
            const auto now = WallClock::now();
            std::vector<std::pair<std::string, Pending>> due;
            std::optional<WallClock::time_point> next;
            for (auto& [name, target] : targets) {
                if (!target.pending)
                    continue;
                if (target.pending->due <= now) {
                    due.emplace_back(name, std::move(*target.pending));
                    // A moved-from optional still holds a value, so without the reset the next
                    // pass would hand the touch in again.
                    target.pending.reset();
                } else if (!next || target.pending->due < *next) {
                    next = target.pending->due;
                }
            }
            if (!due.empty()) {
                // A stuck target's refusal can call the sink on this very thread, which must not
                // hold up after_write.
                hold.unlock();
                for (auto& [name, pending] : due)
                    hand_in(name, std::move(pending));
                hold.lock();
            } else if (next) {
                // Waking early does no harm: the loop scans the targets afresh.
                wake.wait_for(hold, *next - now);
            } else {
                wake.wait(hold);
            }
        }
    }

    void hand_in(const std::string& name, Pending pending) {
        LogSink failures = std::move(pending.failures);
        work.run<Status>(
            name,
            [state = shared_from_this(), name, pending = std::move(pending)]() -> Status {
                return state->touch(name, pending);
            },
            [failures = std::move(failures)](Result<Status> touched) {
                // The outer error is the TargetWork's own (refused, timed out), the inner one
                // comes from touch; both reach the sink alike.
                const Status status =
                    touched ? std::move(*touched) : std::unexpected(touched.error());
                if (!status && failures)
                    failures("Modification time not set again: " + status.error().message);
            });
    }

    // Runs as target work, so no write to the target runs at the same time.
    Status touch(const std::string& name, const Pending& pending) {
        {
            std::lock_guard hold(mutex);
            const auto found = targets.find(name);
            // A newer write came first: it was judged on its own.
            if (found == targets.end() || found->second.generation != pending.generation)
                return {};
        }
        Result<std::filesystem::path> path = path_from_utf8(name);
        if (!path)
            return std::unexpected(std::move(path.error()));
        Result<FileStamp> touched = touch_if_unchanged(*path, pending.written);
        if (!touched)
            return std::unexpected(std::move(touched.error()));
        const Second second = second_of(touched->modified);
        {
            // Looked up again because forget_old may have erased the entry while the file was
            // being touched. The new second is kept so that a drop landing in it gets a touch too.
            std::lock_guard hold(mutex);
            const auto found = targets.find(name);
            if (found != targets.end() && found->second.generation == pending.generation)
                found->second.last = second;
        }
        if (second == second_of(pending.written.modified))
            return fail("the file's clock was still in the second of the write");
        return {};
    }
};

ModifiedTimeTouch::ModifiedTimeTouch(TargetWork& work) : state_(std::make_shared<State>(work)) {
    timer_ = std::thread([state = state_.get()] { state->run(); });
}

ModifiedTimeTouch::~ModifiedTimeTouch() {
    {
        // Set under the mutex, so the timer cannot miss the wake between checking the flag and
        // starting to wait.
        std::lock_guard hold(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    timer_.join();
}

void ModifiedTimeTouch::after_write(const std::string& location,
                                    const std::optional<FileStamp>& written, LogSink failures) {
    const auto now = WallClock::now();
    std::lock_guard hold(state_->mutex);
    state_->forget_old(now);
    State::Target& entry = state_->targets[location];
    ++entry.generation;
    entry.pending.reset();
    if (!written) {
        entry.last.reset();
        return;
    }
    const Second second = second_of(written->modified);
    // An empty `last` equals no second, so a target's first write never leads to a touch.
    const bool same_second = entry.last == second;
    entry.last = second;
    if (!same_second)
        return;
    // Once the second is over; a file time ahead of the clock (a share with a clock of its
    // own) waits no longer than a second.
    const auto due =
        std::min<WallClock::time_point>(second + std::chrono::seconds(1) + kTouchMargin,
                                        now + std::chrono::seconds(1) + kTouchMargin);
    // Writes at 12:00:05.2 and 12:00:05.8 make the touch due at 12:00:06.020. Had both file times
    // read 12:00:09 with the clock at 12:00:05.8, it would be due at 12:00:06.820.
    entry.pending = State::Pending{due, *written, entry.generation, std::move(failures)};
    state_->wake.notify_all();
}

ModifiedTimeTouch& modified_time_touch() {
    static ModifiedTimeTouch* const touch = new ModifiedTimeTouch(target_work());
    return *touch;
}

}  // namespace oxu::targets
