// The one writer behind the console and the log file: callers never wait for it, order is kept,
// a full queue drops and reports, a failed entry is retried, and the end of the process waits
// for it only so long.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/line_writer.h"

namespace oxu {
namespace {

using namespace std::chrono_literals;

// Only a guard against a hung run; nothing here measures time.
constexpr auto kHangGuard = std::chrono::seconds(60);

// A sink that holds every entry until opened, as a console nobody reads holds a write, and
// records what it was given.
class Gate {
  public:
    explicit Gate(bool open = false) : open_(open) {}

    LineWriter::Sink sink(std::shared_ptr<Gate> self) {
        return [self](const LineWriter::Entry& entry) {
            std::unique_lock lock(self->mutex_);
            self->changed_.wait(lock, [&] { return self->open_; });
            self->written_.push_back(std::to_string(entry.channel) + ":" + entry.text);
            return LineWriter::Outcome::done;
        };
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> written() {
        const std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    std::vector<std::string> written_;
};

TEST(LineWriter, CallersNeverWaitForAStuckSinkAndOrderIsKept) {
    auto gate = std::make_shared<Gate>();
    LineWriter writer(gate->sink(gate), 0);
    std::vector<std::string> expected;
    // Every write returns while the sink is stuck on the first one; were any of them to wait,
    // this loop would never end (the gate opens only after it).
    for (int i = 0; i < 200; ++i) {
        const int channel = i % 3;
        const std::string text = "line " + std::to_string(i) + "\n";
        writer.write(channel, text);
        expected.push_back(std::to_string(channel) + ":" + text);
    }
    writer.write(1, "");  // nothing to write: ignored
    gate->open();
    EXPECT_TRUE(writer.flush(kHangGuard));
    EXPECT_EQ(gate->written(), expected);
    EXPECT_EQ(writer.dropped_lines(), 0u);
}

TEST(LineWriter, AFullQueueDropsWhatComesAndReportsTheCountInOneLine) {
    auto gate = std::make_shared<Gate>();
    constexpr std::size_t kLimit = 1000;
    LineWriter writer(gate->sink(gate), 7, kLimit);
    const std::string text(100, 'k');
    std::vector<std::string> expected;
    // Each entry counts for its 101 bytes and kEntryCost: six fit below the limit.
    const std::size_t fit = kLimit / (text.size() + 1 + LineWriter::kEntryCost);
    for (std::size_t i = 0; i < fit; ++i) {
        writer.write(0, text + "\n");
        expected.push_back("0:" + text + "\n");
    }
    writer.write(0, "two\nlines\n");
    writer.write(1, "and one without a line feed");
    writer.write(0, text + "\n");
    EXPECT_EQ(writer.dropped_lines(), 4u);
    gate->open();
    ASSERT_TRUE(writer.flush(kHangGuard));
    expected.push_back("7:" + dropped_lines_report(4));
    EXPECT_EQ(gate->written(), expected);
    EXPECT_EQ(dropped_lines_report(4),
              "Warning: 4 lines of output were dropped: they came faster than they could be "
              "written.\n");

    writer.write(0, "after\n");  // room again
    ASSERT_TRUE(writer.flush(kHangGuard));
    EXPECT_EQ(gate->written().back(), "0:after\n");
    EXPECT_EQ(writer.dropped_lines(), 4u);
}

// A flood on the channel with a bound of its own (a page's echo of a file, each view) fills
// only its own room: the other channels' lines are all kept, and the flood drops past its limit.
TEST(LineWriter, AFloodOnAChannelWithItsOwnBoundPushesNoOtherLineOut) {
    auto gate = std::make_shared<Gate>();
    constexpr std::size_t kLimit = 1000;
    constexpr int kEcho = 2;
    LineWriter writer(gate->sink(gate), 0, kLimit, {kEcho, kLimit});
    const std::string echo(300, 'e');
    const std::string line(100, 'l');
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        writer.write(kEcho, echo + "\n");
        if (i < 2)  // two echoes fit in their own room, each 301 bytes and kEntryCost
            expected.push_back("2:" + echo + "\n");
        if (i % 10 == 0) {  // five lines of the log, as many as fit in the queue's room
            writer.write(1, line + "\n");
            expected.push_back("1:" + line + "\n");
        }
    }
    EXPECT_EQ(writer.dropped_lines(), 48u) << "only echoes were dropped";
    gate->open();
    ASSERT_TRUE(writer.flush(kHangGuard));
    // The report follows the entries taken before the first drop (echo, line, echo).
    expected.insert(expected.begin() + 3, "0:" + dropped_lines_report(48));
    EXPECT_EQ(gate->written(), expected);
}

TEST(LineWriter, AnEntryTheSinkCannotTakeIsRetriedAndHoldsUpTheOnesBehindIt) {
    struct Record {
        std::mutex mutex;
        int refusals_left = 2;
        std::vector<std::string> written;
    };
    auto record = std::make_shared<Record>();
    LineWriter writer(
        [record](const LineWriter::Entry& entry) {
            const std::lock_guard lock(record->mutex);
            if (record->refusals_left > 0) {
                --record->refusals_left;
                return LineWriter::Outcome::retry;
            }
            record->written.push_back(entry.text);
            return LineWriter::Outcome::done;
        },
        0);
    writer.write(0, "first\n");
    writer.write(0, "second\n");
    // No flush: that would cut the retries short. Wait for both, within the guard.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
        {
            const std::lock_guard lock(record->mutex);
            if (record->written.size() == 2 || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    const std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->refusals_left, 0);
    EXPECT_EQ(record->written, (std::vector<std::string>{"first\n", "second\n"}));
}

TEST(LineWriter, FlushGivesUpOnWhatCannotBeWrittenAndWaitsOnlySoLongForAStuckSink) {
    {
        // A sink that never takes anything: each entry is tried once more, then dropped.
        LineWriter refusing([](const LineWriter::Entry&) { return LineWriter::Outcome::retry; }, 0);
        for (int i = 0; i < 5; ++i)
            refusing.write(0, "never\n");
        EXPECT_TRUE(refusing.flush(kHangGuard));
    }
    auto gate = std::make_shared<Gate>();
    {
        LineWriter stuck(gate->sink(gate), 0);
        stuck.write(0, "held\n");
        EXPECT_FALSE(stuck.flush(50ms));
        // Leaving the scope waits at most kClosingWait and leaves the thread behind.
    }
    gate->open();  // lets the left thread end
}

}  // namespace
}  // namespace oxu
