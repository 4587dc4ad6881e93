// What a reader that compares the target's modification time in whole seconds sees of the drops:
// OBS's text source looks once a second and loads the file only when that number changed, so
// two drops inside one second must still leave the second text with a second of its own.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using WallClock = std::chrono::system_clock;

// The file's modification time as the system clock's time (whole seconds on Windows, as the
// reader below takes it there too); nothing when it cannot be read.
std::optional<WallClock::time_point> modified_time(const std::filesystem::path& path) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return std::chrono::time_point_cast<WallClock::duration>(std::chrono::file_clock::to_sys(time));
}

std::optional<std::chrono::sys_seconds> whole_second(const std::filesystem::path& path) {
    const auto time = modified_time(path);
    if (!time)
        return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(*time);
}

// The start of the wall-clock second after `time`, plus `phase`.
WallClock::time_point next_second(WallClock::time_point time, milliseconds phase = 0ms) {
    return std::chrono::ceil<std::chrono::seconds>(time + 1ns) + phase;
}

// A reader following the rule of OBS's "Text (GDI+)" source: once a second (here always
// `phase` past the wall clock's second) it takes the file's modification time in whole seconds
// and, when that differs from the one it keeps, loads the file at once and keeps the new time.
class WholeSecondReader {
  public:
    WholeSecondReader(std::filesystem::path path, milliseconds phase)
        : path_(std::move(path)), phase_(phase), thread_([this] { run(); }) {}
    ~WholeSecondReader() {
        {
            std::lock_guard hold(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    WholeSecondReader(const WholeSecondReader&) = delete;
    WholeSecondReader& operator=(const WholeSecondReader&) = delete;

    // Waits until the reader shows `text` or `deadline` passes; true when it shows it.
    bool shows_by(const std::string& text, WallClock::time_point deadline) {
        std::unique_lock hold(mutex_);
        return changed_.wait_until(hold, deadline, [&] { return shown_ == text; });
    }

    // True when the reader has loaded `text` at some time.
    bool loaded(const std::string& text) {
        std::lock_guard hold(mutex_);
        return std::find(loads_.begin(), loads_.end(), text) != loads_.end();
    }

    // Every text loaded so far, in order, for failure messages.
    std::string history() {
        std::lock_guard hold(mutex_);
        std::string out;
        for (const std::string& text : loads_)
            out += "[" + text.substr(0, text.find('\n')) + "] ";
        return out;
    }

  private:
    void run() {
        std::unique_lock hold(mutex_);
        std::optional<std::chrono::sys_seconds> kept;
        while (!changed_.wait_until(hold, next_second(WallClock::now(), phase_),
                                    [this] { return stopping_; })) {
            const auto second = whole_second(path_);
            if (!second || second == kept)
                continue;
            kept = second;
            shown_ = read_file(path_);
            loads_.push_back(shown_);
            changed_.notify_all();
        }
    }

    const std::filesystem::path path_;
    const milliseconds phase_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::string shown_;
    std::vector<std::string> loads_;
    std::thread thread_;
};

// A program writing drops to one target in the given replace mode.
struct DropTarget {
    explicit DropTarget(std::string replace)
        : program(loopback_options({{"OXU_PYREL_REPLACE", std::move(replace)}})),
          port(program.wait_for_port().value_or(0)),
          file(folder / "now-playing.txt") {}

    // Sets the location; false (with a failure) when the program did not take it.
    bool ready() {
        EXPECT_NE(port, 0) << program.output();
        const auto response = port == 0 ? std::nullopt : set_location(port, utf8_of(file));
        EXPECT_TRUE(response && response->status == 200) << program.output();
        return response && response->status == 200;
    }

    void drop(const std::string& text) {
        const auto response = get(port, "/yo?name=" + text);
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200) << response->body;
    }

    Program program;
    std::uint16_t port;
    TempFolder folder;
    std::filesystem::path file;
};

// The reader looks this far into every second; the pairs below put their first drop before
// that moment and their second after it, in the same second: the reader loads the first text
// and, unless the file gets a new second, never the second.
constexpr milliseconds kReaderPhase{300};

// How long after the second drop the reader must show its text: the end of the drops' second,
// a little, and one look of the reader.
constexpr auto kShownWithin = 2500ms;

TEST(ModifiedTime, AReaderComparingWholeSecondsShowsTheSecondOfTwoDropsInOneSecond) {
    struct Pair {
        milliseconds first;
        milliseconds second;  // both past the start of one wall-clock second
    };
    struct Case {
        std::string replace;
        std::vector<Pair> pairs;
    };
    const Case cases[] = {
        {"whole", {{50ms, 550ms}, {250ms, 350ms}, {100ms, 950ms}}},
        {"in_place", {{50ms, 600ms}, {200ms, 900ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("replace = " + c.replace);
        DropTarget target(c.replace);
        if (!target.ready())
            continue;
        WholeSecondReader reader(target.file, kReaderPhase);
        target.drop("start");
        ASSERT_TRUE(reader.shows_by("start\n", WallClock::now() + kShownWithin));

        int first_loaded = 0;
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            const Pair& pair = c.pairs[i];
            const std::string first = "first" + std::to_string(i);
            const std::string second = "second" + std::to_string(i);
            SCOPED_TRACE(std::to_string(pair.first.count()) + " ms and " +
                         std::to_string(pair.second.count()) + " ms into a second");
            const auto start = next_second(WallClock::now());
            std::this_thread::sleep_until(start + pair.first);
            target.drop(first);
            std::this_thread::sleep_until(start + pair.second);
            target.drop(second);
            const auto dropped = WallClock::now();

            EXPECT_TRUE(reader.shows_by(second + "\n", dropped + kShownWithin))
                << "the reader loaded: " << reader.history();
            first_loaded += reader.loaded(first + "\n") ? 1 : 0;
            const auto time = modified_time(target.file);
            ASSERT_TRUE(time.has_value());
            EXPECT_LE(*time, WallClock::now());
            EXPECT_EQ(read_file(target.file), second + "\n");
        }
        // Otherwise no pair reached the reader between its two drops, and nothing was shown.
        EXPECT_GT(first_loaded, 0) << "the reader loaded: " << reader.history();
    }
}

TEST(ModifiedTime, ADropInASecondOfItsOwnKeepsItsOwnTime) {
    DropTarget target("whole");
    ASSERT_TRUE(target.ready());
    const auto start = next_second(WallClock::now());
    std::this_thread::sleep_until(start + 400ms);
    target.drop("one");
    std::this_thread::sleep_until(start + 1s + 400ms);
    target.drop("two");
    const auto written = modified_time(target.file);
    ASSERT_TRUE(written.has_value());
    // Well past the end of the second drop's second, when a touch would have come.
    std::this_thread::sleep_until(start + 2s + 600ms);
    EXPECT_EQ(modified_time(target.file), written);
    EXPECT_EQ(read_file(target.file), "two\n");
}

// Between two drops in one second and the end of that second, another program replaces,
// removes or rewrites the target: the file stays as that program left it.
TEST(ModifiedTime, AFileChangedByAnotherProgramBeforeTheSecondEndsIsLeftAlone) {
    enum class Change { replaced, removed, rewritten };
    struct Case {
        std::string replace;
        Change change;
        std::string name;
    };
    const Case cases[] = {
        {"whole", Change::replaced, "replaced by a new file"},
        {"whole", Change::removed, "removed"},
        {"in_place", Change::rewritten, "rewritten in place"},
    };
    // A time of the other program's own, far from the clock.
    const std::filesystem::file_time_type theirs_time = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2020} / 3 / 4} + 5h});
    for (const Case& c : cases) {
        SCOPED_TRACE("replace = " + c.replace + ", " + c.name);
        DropTarget target(c.replace);
        if (!target.ready())
            continue;
        const auto start = next_second(WallClock::now());
        std::this_thread::sleep_until(start + 50ms);
        target.drop("first");
        target.drop("second");
        switch (c.change) {
            case Change::replaced: {
                const auto other = target.folder / "theirs.txt";
                write_file(other, "theirs\n");
                std::filesystem::last_write_time(other, theirs_time);
                std::filesystem::rename(other, target.file);
                break;
            }
            case Change::removed:
                std::filesystem::remove(target.file);
                break;
            case Change::rewritten:
                write_file(target.file, "theirs, written in place\n");
                std::filesystem::last_write_time(target.file, theirs_time);
                break;
        }
        ASSERT_LT(WallClock::now(), start + 900ms) << "the drops came too late to test this";
        std::this_thread::sleep_until(start + 1s + 600ms);
        if (c.change == Change::removed) {
            EXPECT_FALSE(std::filesystem::exists(target.file));
        } else {
            EXPECT_EQ(std::filesystem::last_write_time(target.file), theirs_time);
            EXPECT_EQ(read_file(target.file),
                      c.change == Change::replaced ? "theirs\n" : "theirs, written in place\n");
        }
    }
}

}  // namespace
}  // namespace oxu::test
