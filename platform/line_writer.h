// Lines handed over by any thread and written, in the order they came, by one thread of their
// own: a caller never waits for the place they go to, however slow or stuck it is (a console
// nobody reads, a terminal stopped with Ctrl-S, a log file on a full disk).
//
// Thread-safe: every member may be called from any thread at any time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace oxu {

class LineWriter {
  public:
    // What the sink did with one entry.
    enum class Outcome {
        done,   // written, or deliberately not written anywhere
        retry,  // could not be written now; hand the same entry over again later
    };

    struct Entry {
        int channel = 0;   // the caller's own tag, handed to the sink unchanged
        std::string text;  // whole lines, each with its line feed
    };

    // Writes one entry where it belongs; called on the writer's thread only, one entry at a
    // time. May block for as long as the place it writes to does.
    using Sink = std::function<Outcome(const Entry&)>;

    // Bytes the queue may hold before it drops what comes: lines waiting for a stuck console
    // cost at most about this much memory.
    static constexpr std::size_t kQueueLimit = std::size_t{4} << 20;
    // What one entry counts for beyond its text, so that many tiny lines are bounded too.
    static constexpr std::size_t kEntryCost = 64;

    // An entry that failed waits this long before its first retry, then twice as long each
    // time, up to kLongestRetryWait.
    static constexpr std::chrono::milliseconds kFirstRetryWait{250};
    static constexpr std::chrono::milliseconds kLongestRetryWait{8000};

    // A channel whose entries count against a limit of their own instead of the queue's: text
    // that may come in floods (a page's echo of a file, each view of it) then never crowds the
    // other channels' lines out of the queue, and is dropped past its own limit.
    struct ChannelBound {
        int channel;  // -1: no channel has a bound of its own
        std::size_t limit;
    };

    // Starts the writer's thread. The report of dropped lines goes to `report_channel`.
    explicit LineWriter(Sink sink, int report_channel, std::size_t queue_limit = kQueueLimit,
                        ChannelBound own_bound = {-1, 0});

    // Writes out what is queued for at most kClosingWait, then leaves the thread to end on its
    // own if the sink is still stuck (it then holds only its own state).
    ~LineWriter();
    static constexpr std::chrono::milliseconds kClosingWait{2000};

    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Queues `text` for the sink and returns at once; never waits for the sink. When the queue
    // already holds its limit, the text is dropped and its lines are counted; once the entries
    // taken before it are written, the writer reports the count in one line of its own:
    // "Warning: <N> lines of output were dropped: they came faster than they could be written."
    // Empty text is ignored; a text that cannot be copied (out of memory) is dropped quietly.
    void write(int channel, std::string_view text);

    // Waits until everything queued before this call is written, or `limit` has passed. While
    // it waits, an entry the sink cannot write is tried once more at once and then dropped
    // instead of being held for a retry. True when everything got written or dropped.
    bool flush(std::chrono::milliseconds limit);

    // Lines dropped so far because the queue was full (all of this writer's life).
    std::uint64_t dropped_lines() const;

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
    std::thread thread_;
};

// The report line for `count` dropped lines, line feed included.
std::string dropped_lines_report(std::uint64_t count);

}  // namespace oxu
