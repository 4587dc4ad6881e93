#include "targets/target_work.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace oxu::targets {

namespace {

using Clock = std::chrono::steady_clock;

std::string limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

// Every piece of work sits in two lists: its target's queue (until a thread takes it) and the
// deadline list, in the order it was handed in. The limit is the same for all, so that order is
// also the order of the deadlines, and the watch thread only ever looks at the front.
struct TargetWork::State {
    struct Target;

    struct Job {
        Target* target;
        std::string name;
        std::move_only_function<void()> work;
        std::move_only_function<void(Status)> done;
        Clock::time_point deadline;
        bool running = false;
        bool answered = false;  // `done` has been called or is about to be
    };

    struct Target {
        std::deque<std::shared_ptr<Job>> waiting;
        bool running = false;
        bool stuck = false;  // the running work overran its limit
        Clock::time_point stuck_since;
    };

    State(std::size_t thread_count, std::chrono::milliseconds limit, std::size_t stuck_bound)
        : limit(limit), thread_count(thread_count), stuck_bound(stuck_bound) {
        {
            std::lock_guard hold(lock);
            for (std::size_t i = 0; i < thread_count; ++i)
                start_thread();
        }
        watch_thread = std::thread([this] { watch(); });
    }

    ~State() {
        {
            std::lock_guard hold(lock);
            stopping = true;
        }
        work_ready.notify_all();
        watch_wake.notify_all();
        watch_thread.join();
        // No thread starts or leaves the lists once `stopping` is set and the watch is gone.
        for (std::thread& thread : threads)
            thread.join();
        for (std::thread& thread : finished)
            thread.join();
        for (const std::shared_ptr<Job>& job : by_deadline) {
            if (!job->answered)
                job->done(fail("The program is stopping."));
        }
    }

    const std::chrono::milliseconds limit;
    const std::size_t thread_count;
    const std::size_t stuck_bound;
    std::mutex lock;
    std::condition_variable work_ready;
    std::condition_variable watch_wake;
    // Node-based, so a Target stays where it is while others come and go.
    std::unordered_map<std::string, Target> targets;
    std::deque<Target*> ready;  // targets with waiting work and none running
    std::deque<std::shared_ptr<Job>> by_deadline;
    bool watch_idle = false;
    bool stopping = false;
    std::size_t serving = 0;  // threads that are not stuck
    std::size_t stuck = 0;    // threads in work that overran its limit
    std::list<std::thread> threads;
    std::vector<std::thread> finished;  // threads that left, to be joined
    std::thread watch_thread;

    // Under the lock. The new thread waits for the lock before it looks at anything.
    void start_thread() {
        const auto place = threads.emplace(threads.end());
        *place = std::thread([this, place] { serve(place); });
        ++serving;
    }

    // Joins the threads that left. Not under the lock: one may still be on its way out.
    void join_finished(std::unique_lock<std::mutex>& hold) {
        if (finished.empty())
            return;
        std::vector<std::thread> leaving = std::move(finished);
        finished.clear();
        hold.unlock();
        for (std::thread& thread : leaving)
            thread.join();
        hold.lock();
    }

    std::string timed_out() const {
        return "The target did not answer within " + limit_text(limit) + ".";
    }

    // Forgets a target that has nothing waiting or running.
    void forget_if_idle(const std::string& name, Target& target) {
        if (!target.running && target.waiting.empty())
            targets.erase(name);
    }

    void drop_answered_fronts() {
        while (!by_deadline.empty() && by_deadline.front()->answered)
            by_deadline.pop_front();
    }

    void serve(std::list<std::thread>::iterator self) {
        std::unique_lock hold(lock);
        for (;;) {
            work_ready.wait(hold, [this] { return stopping || !ready.empty(); });
            if (stopping)
                return;
            Target* target = ready.front();
            ready.pop_front();
            std::shared_ptr<Job> job = std::move(target->waiting.front());
            target->waiting.pop_front();
            target->running = true;
            job->running = true;
            hold.unlock();

            Status outcome;
            try {
                job->work();
            } catch (const std::exception& error) {
                outcome = fail(std::string("The work on the target failed: ") + error.what());
            } catch (...) {
                outcome = fail("The work on the target failed.");
            }
            // What the work holds (a replaced file it kept open, say) goes here, off the lock.
            job->work = nullptr;

            hold.lock();
            job->running = false;
            target->running = false;
            const bool overran = target->stuck;
            target->stuck = false;
            const bool answer = !job->answered;
            job->answered = true;
            if (!target->waiting.empty())
                ready.push_back(target);
            else
                forget_if_idle(job->name, *target);
            drop_answered_fronts();
            // A thread back from work that overran has been replaced: it leaves unless the
            // pool is short of threads (its replacement was not started, the bound was reached).
            bool leave = false;
            if (overran) {
                --stuck;
                leave = !stopping && serving >= thread_count;
                if (!leave)
                    ++serving;
            }
            if (leave) {
                finished.push_back(std::move(*self));
                threads.erase(self);
            }
            hold.unlock();
            // Whoever calls `done` lets it go at once, off the lock: it may hold the last of the
            // work's result (a replaced file still open, whose close can take long).
            if (answer) {
                job->done(std::move(outcome));
                job->done = nullptr;
            }
            job.reset();
            if (leave)
                return;
            hold.lock();
        }
    }

    void watch() {
        std::unique_lock hold(lock);
        while (!stopping) {
            drop_answered_fronts();
            if (by_deadline.empty()) {
                watch_idle = true;
                watch_wake.wait(hold, [this] { return stopping || !by_deadline.empty(); });
                watch_idle = false;
                continue;
            }
            const std::shared_ptr<Job> job = by_deadline.front();
            if (Clock::now() < job->deadline) {
                watch_wake.wait_until(hold, job->deadline);
                continue;
            }
            by_deadline.pop_front();
            job->answered = true;
            std::vector<std::shared_ptr<Job>> refused{job};
            Target& target = *job->target;
            if (job->running) {
                // Its thread hangs in the file's call: another one takes its place, up to the
                // bound, so that other targets are not left without threads.
                --serving;
                ++stuck;
                if (stuck <= stuck_bound)
                    start_thread();
                // Whatever waits behind it would only wait out its own limit too.
                target.stuck = true;
                target.stuck_since = job->deadline - limit;
                for (std::shared_ptr<Job>& behind : target.waiting) {
                    behind->answered = true;
                    refused.push_back(std::move(behind));
                }
                target.waiting.clear();
            } else {
                std::erase(target.waiting, job);
                if (target.waiting.empty()) {
                    std::erase(ready, &target);
                    forget_if_idle(job->name, target);
                }
            }
            hold.unlock();
            for (const std::shared_ptr<Job>& each : refused) {
                each->done(fail(timed_out()));
                each->done = nullptr;
            }
            refused.clear();
            hold.lock();
            join_finished(hold);
        }
    }

    void run(std::string name, std::move_only_function<void()> work,
             std::move_only_function<void(Status)> done) {
        std::unique_lock hold(lock);
        Target& target = targets[name];
        if (target.stuck) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - target.stuck_since);
            hold.unlock();
            done(fail("The target has not answered for " + std::to_string(waited.count()) +
                      " s; it is tried again once it does."));
            return;
        }
        auto job = std::make_shared<Job>(
            Job{&target, std::move(name), std::move(work), std::move(done), Clock::now() + limit});
        const bool wake_worker = !target.running && target.waiting.empty();
        target.waiting.push_back(job);
        by_deadline.push_back(std::move(job));
        if (wake_worker)
            ready.push_back(&target);
        const bool wake_watch = watch_idle;
        hold.unlock();
        if (wake_worker)
            work_ready.notify_one();
        if (wake_watch)
            watch_wake.notify_one();
    }
};

TargetWork::TargetWork(std::size_t threads, std::chrono::milliseconds limit,
                       std::size_t stuck_bound)
    : state_(std::make_unique<State>(threads, limit, stuck_bound)) {}

TargetWork::~TargetWork() = default;

void TargetWork::run(std::string target, std::move_only_function<void()> work,
                     std::move_only_function<void(Status)> done) {
    state_->run(std::move(target), std::move(work), std::move(done));
}

std::chrono::milliseconds TargetWork::limit() const {
    return state_->limit;
}

TargetWork& target_work() {
    static TargetWork* const shared = new TargetWork(kTargetThreads, kTargetLimit);
    return *shared;
}

}  // namespace oxu::targets
