// Work on target files, kept off the request loops. A file can stop answering (a network share
// that went away, a FIFO that nobody reads): the system call then blocks for as long as the
// file likes. TargetWork is the one place where such calls run: a small pool of threads, each
// piece of work keyed by the target it touches, and a time limit that holds whatever the file
// does.
//
// Order: work for one target runs one piece at a time, in the order it was handed in, so two
// drops to one file never interleave. Work for different targets runs side by side.
//
// How long a caller waits: never longer than `limit` after run(). `done` is called exactly once:
// - with the work's result, when the work returned within the limit;
// - with an Error ("The target did not answer within 10 s.") when it did not: either the work
//   was still waiting for its turn (it is then never run) or it was running (it goes on until
//   the system call returns; its result is dropped);
// - at once, with an Error ("The target has not answered for ..."), when an earlier piece of work
//   for the same target overran its limit and is still running: such a target is stuck, and is
//   tried again as soon as that work returns, without a restart;
// - with an Error when the work threw.
// `done` runs on a thread of the pool, on the pool's watch thread or, for the at-once refusal,
// on the caller's thread, never while the pool's lock is held. It must not block.
//
// Threads: `threads` run work at once. A thread whose work overruns its limit hangs in the
// file's call; another thread is started in its place, so stuck targets do not take the threads
// that other targets need, as long as no more than `stuck_bound` threads hang at once. Past the
// bound a thread that hangs is not replaced: the pool then has fewer threads for other targets
// until one of the stuck calls returns. A thread back from a stuck call leaves when the pool
// has its `threads` without it, so at most `threads + stuck_bound` threads exist at once.
// Work for other targets waits for a free thread within its own limit.
//
// The work and `done` are let go off the pool's lock (by the thread that ran or answered them),
// so a result that is slow to let go (a replaced file whose close takes long) holds up only that
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace oxu::targets {

// How many threads may hang in stuck calls at once, each replaced by a new one.
inline constexpr std::size_t kStuckThreadBound = 16;

class TargetWork {
  public:
    // Starts `threads` threads and one watch thread that answers the work that overruns `limit`
    // and starts a thread in place of each one that hangs, up to `stuck_bound` at once.
    TargetWork(std::size_t threads, std::chrono::milliseconds limit,
               std::size_t stuck_bound = kStuckThreadBound);
    // Waits for the work that is running to return (so a test's instance must let its work
    // finish); work still waiting gets an Error.
    ~TargetWork();
    TargetWork(const TargetWork&) = delete;
    TargetWork& operator=(const TargetWork&) = delete;

    // Hands `work` in for `target` (any text that names one file; equal texts share one order).
    void run(std::string target, std::move_only_function<void()> work,
             std::move_only_function<void(Status)> done);

    // The same for work that produces a value.
    template <class T>
    void run(std::string target, std::move_only_function<T()> work,
             std::move_only_function<void(Result<T>)> done) {
        auto slot = std::make_shared<std::optional<T>>();
        run(
            std::move(target), [slot, work = std::move(work)]() mutable { slot->emplace(work()); },
            [slot, done = std::move(done)](Status status) mutable {
                if (status)
                    done(std::move(**slot));
                else
                    done(std::unexpected(std::move(status.error())));
            });
    }

    std::chrono::milliseconds limit() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The pool the routes share for the whole run of the program: kTargetThreads threads, answering
// within kTargetLimit, with kStuckThreadBound more for stuck calls. It is never destroyed, so a
// thread stuck at exit holds nothing up.
inline constexpr std::size_t kTargetThreads = 4;
inline constexpr std::chrono::milliseconds kTargetLimit{10'000};
TargetWork& target_work();

}  // namespace oxu::targets
