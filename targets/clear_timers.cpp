#include "targets/clear_timers.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oxu::targets {

struct ClearTimers::State : std::enable_shared_from_this<State> {
    using Clock = std::chrono::steady_clock;

    struct Pending {
        Clock::time_point due;
        ReplaceMode mode = ReplaceMode::whole;
        std::uint64_t generation = 0;
    };

    struct File {
        std::uint64_t generation = 0;  // one more with every write
        std::optional<Pending> pending;
        std::size_t handed_in = 0;  // clears in the TargetWork, not yet answered
    };

    State(TargetWork& work, Clear clear) : work(work), clear(std::move(clear)) {}

    TargetWork& work;
    const Clear clear;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // Files with a clear pending or handed in; a file is forgotten once it has neither, so the
    // map holds no more than the clears asked for.
    std::unordered_map<std::string, File> files;

    // The timer: hands each clear in when it is due.
    void run() {
        std::unique_lock hold(mutex);
        while (!stopping) {
            const auto now = Clock::now();
            std::vector<std::pair<std::string, Pending>> due;
            std::optional<Clock::time_point> next;
            for (auto& [location, file] : files) {
                if (!file.pending)
                    continue;
                if (file.pending->due <= now) {
                    due.emplace_back(location, *file.pending);
                    file.pending.reset();
                    ++file.handed_in;
                } else if (!next || file.pending->due < *next) {
                    next = file.pending->due;
                }
            }
            if (!due.empty()) {
                hold.unlock();
                for (auto& [location, pending] : due)
                    hand_in(location, pending);
                hold.lock();
            } else if (next) {
                wake.wait_until(hold, *next);
            } else {
                wake.wait(hold);
            }
        }
    }

    void hand_in(const std::string& location, const Pending& pending) {
        work.run(
            location,
            [state = shared_from_this(), location, pending] {
                {
                    std::lock_guard hold(state->mutex);
                    const auto found = state->files.find(location);
                    // A newer write came first: the text to clear is gone.
                    if (found == state->files.end() ||
                        found->second.generation != pending.generation)
                        return;
                }
                state->clear(location, pending.mode);
            },
            [state = shared_from_this(), location](Status) {
                // Run, refused or overrun: either way this clear is over.
                std::lock_guard hold(state->mutex);
                const auto found = state->files.find(location);
                if (found == state->files.end())
                    return;
                File& file = found->second;
                --file.handed_in;
                if (!file.pending && file.handed_in == 0)
                    state->files.erase(found);
            });
    }
};

ClearTimers::ClearTimers(TargetWork& work, Clear clear)
    : state_(std::make_shared<State>(work, std::move(clear))) {
    timer_ = std::thread([state = state_.get()] { state->run(); });
}

ClearTimers::~ClearTimers() {
    {
        std::lock_guard hold(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    timer_.join();
}

void ClearTimers::after_write(const std::string& location,
                              std::optional<std::chrono::seconds> after, ReplaceMode mode) {
    std::lock_guard hold(state_->mutex);
    if (!after) {
        // Most writes ask for no clear: only a file with one pending needs to hear of them.
        const auto found = state_->files.find(location);
        if (found == state_->files.end())
            return;
        if (found->second.handed_in == 0) {
            state_->files.erase(found);
        } else {
            ++found->second.generation;
            found->second.pending.reset();
        }
        return;
    }
    State::File& file = state_->files[location];
    ++file.generation;
    file.pending = State::Pending{State::Clock::now() + *after, mode, file.generation};
    state_->wake.notify_all();
}

std::size_t ClearTimers::pending() const {
    std::lock_guard hold(state_->mutex);
    std::size_t count = 0;
    for (const auto& [location, file] : state_->files)
        count += file.pending ? 1 : 0;
    return count;
}

}  // namespace oxu::targets
