#include "platform/line_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace oxu {

struct LineWriter::State {
    State(Sink sink, int report_channel, std::size_t queue_limit, ChannelBound own_bound)
        : sink(std::move(sink)),
          report_channel(report_channel),
          queue_limit(queue_limit),
          own_bound(own_bound) {}

    const Sink sink;
    const int report_channel;
    const std::size_t queue_limit;
    const ChannelBound own_bound;

    std::mutex mutex;  // guards everything below; never held while the sink runs
    std::condition_variable changed;
    std::deque<Entry> queue;
    std::size_t held_bytes = 0;      // the queue's entries and the one being written
    std::size_t own_held_bytes = 0;  // the same for the channel with a bound of its own
    std::uint64_t accepted = 0;      // entries queued so far
    std::uint64_t finished = 0;      // entries written or dropped by the writer so far
    std::uint64_t unreported = 0;    // lines dropped since the last report
    bool reporting = false;          // a report is being written, so a flush waits for it
    std::uint64_t report_after = 0;  // the report follows this many finished entries
    std::uint64_t dropped_total = 0;
    int flushing = 0;  // callers waiting in flush()
    bool stopping = false;
    bool ended = false;  // the thread has left its loop

    static std::size_t cost_of(const Entry& entry) { return entry.text.size() + kEntryCost; }

    // The count an entry of `channel` is held in, and that count's limit.
    std::size_t& held_for(int channel) {
        return channel == own_bound.channel ? own_held_bytes : held_bytes;
    }
    std::size_t limit_for(int channel) const {
        return channel == own_bound.channel ? own_bound.limit : queue_limit;
    }

    Outcome run_sink(const Entry& entry) {
        try {
            return sink(entry);
        } catch (...) {
            return Outcome::done;  // out of memory: this entry is lost, nothing else is
        }
    }

    // Hands `entry` to the sink until it is done with it. A failed entry waits and is tried
    // again, holding up those behind it so that order is kept; while someone flushes, or the
    // writer is closing, it gets one more try and is then dropped.
    void write_held(std::unique_lock<std::mutex>& lock, const Entry& entry) {
        std::chrono::milliseconds wait = kFirstRetryWait;
        for (;;) {
            const bool last_try = flushing > 0 || stopping;
            lock.unlock();
            const Outcome outcome = run_sink(entry);
            lock.lock();
            if (outcome == Outcome::done || last_try)
                return;
            changed.wait_for(lock, wait, [this] { return flushing > 0 || stopping; });
            wait = std::min(wait * 2, kLongestRetryWait);
        }
    }

    void report_dropped(std::unique_lock<std::mutex>& lock) {
        const Entry report{report_channel, dropped_lines_report(unreported)};
        unreported = 0;
        reporting = true;
        write_held(lock, report);
        reporting = false;
        changed.notify_all();
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !queue.empty() || unreported > 0; });
            if (unreported > 0 && finished >= report_after) {
                report_dropped(lock);
                continue;
            }
            if (queue.empty()) {
                if (stopping)
                    break;
                continue;
            }
            const Entry entry = std::move(queue.front());
            queue.pop_front();
            write_held(lock, entry);
            held_for(entry.channel) -= cost_of(entry);
            ++finished;
            changed.notify_all();
        }
        ended = true;
        changed.notify_all();
    }
};

LineWriter::LineWriter(Sink sink, int report_channel, std::size_t queue_limit,
                       ChannelBound own_bound)
    : state_(std::make_shared<State>(std::move(sink), report_channel, queue_limit, own_bound)) {
    thread_ = std::thread([state = state_] { state->run(); });
}

LineWriter::~LineWriter() {
    flush(kClosingWait);
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(lock, std::chrono::milliseconds(100),
                                                [this] { return state_->ended; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

void LineWriter::write(int channel, std::string_view text) {
    if (text.empty())
        return;
    const std::size_t cost = text.size() + kEntryCost;
    const std::lock_guard lock(state_->mutex);
    std::size_t& held = state_->held_for(channel);
    if (held + cost > state_->limit_for(channel)) {
        auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        if (text.back() != '\n')
            ++lines;
        if (state_->unreported == 0)
            state_->report_after = state_->accepted;
        state_->unreported += lines;
        state_->dropped_total += lines;
        state_->changed.notify_all();
        return;
    }
    try {
        state_->queue.push_back(Entry{channel, std::string(text)});
    } catch (...) {
        return;
    }
    held += cost;
    ++state_->accepted;
    state_->changed.notify_all();
}

bool LineWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    const std::uint64_t target = state_->accepted;
    ++state_->flushing;
    state_->changed.notify_all();
    const bool done = state_->changed.wait_for(lock, limit, [this, target] {
        return state_->finished >= target && state_->unreported == 0 && !state_->reporting;
    });
    --state_->flushing;
    return done;
}

std::uint64_t LineWriter::dropped_lines() const {
    const std::lock_guard lock(state_->mutex);
    return state_->dropped_total;
}

std::string dropped_lines_report(std::uint64_t count) {
    return "Warning: " + std::to_string(count) +
           " lines of output were dropped: they came faster than they could be written.\n";
}

}  // namespace oxu
