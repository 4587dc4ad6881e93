// When the target's time is set again after writes: once the second of two writes in one second
// is over, not when a newer write in another second came first, not on a stuck target, which
// tells the refusal to the sink handed in.
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/content_replace.h"
#include "platform/file_stamp.h"
#include "targets/modified_time_touch.h"
#include "targets/target_work.h"
#include "tests/support/files.h"

namespace oxu::targets {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;
using WallClock = std::chrono::system_clock;

std::optional<FileStamp> stamp_at(const std::filesystem::path& path) {
    Result<File> file = open_file(path, OpenMode::read);
    return file ? stamp_of(*file) : std::nullopt;
}

TEST(ModifiedTimeTouch, TwoWritesInOneSecondAreTouchedOnceItEndsUnlessSomethingCameFirst) {
    enum class Then { nothing, write_in_the_next_second, target_stuck };
    struct Case {
        const char* name;
        Then then;
        bool touched;
        TempFolder folder{};
        std::filesystem::path file = folder / "out.txt";
        std::string location = test::utf8_of(file);
        std::optional<FileStamp> written{};
    };
    Case cases[] = {
        {"nothing else", Then::nothing, true},
        {"a newer write in the next second", Then::write_in_the_next_second, false},
        {"the target stuck", Then::target_stuck, false},
    };
    // The cases run side by side, each on a target of its own.
    TargetWork work(2, 200ms);
    ModifiedTimeTouch touch(work);
    std::mutex failures_lock;
    std::string failures;
    const LogSink sink = [&](std::string_view line) {
        const std::lock_guard hold(failures_lock);
        failures.append(line).push_back('\n');
    };
    std::promise<void> release;
    work.run(
        cases[2].location, [open = release.get_future().share()] { open.wait(); }, [](Status) {});

    // Early in a second, so that all below comes before its end.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(WallClock::now()) +
                                  100ms);
    for (Case& c : cases) {
        Result<Replacement> replaced = replace_content(c.file, "text\n", ReplaceMode::whole);
        ASSERT_TRUE(replaced && replaced->written);
        c.written = replaced->written;
        touch.after_write(c.location, c.written, sink);
        touch.after_write(c.location, c.written, sink);
        if (c.then == Then::write_in_the_next_second) {
            FileStamp later = *c.written;
            later.modified += 1s;
            touch.after_write(c.location, later, sink);
        }
    }
    const auto second = std::chrono::floor<std::chrono::seconds>(cases[0].written->modified);
    std::this_thread::sleep_until(second + 1s + 500ms);
    // A refused touch is not run once the target answers again.
    release.set_value();
    std::promise<void> idle;
    work.run(
        cases[2].location, [] {}, [&](Status) { idle.set_value(); });
    idle.get_future().wait();

    {
        // The refused touch is told to the sink handed in with the write.
        const std::lock_guard hold(failures_lock);
        EXPECT_NE(failures.find("Modification time not set again: The target has not answered"),
                  std::string::npos)
            << failures;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FileStamp> now = stamp_at(c.file);
        ASSERT_TRUE(now.has_value());
        if (c.touched) {
            EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(now->modified), second + 1s);
            EXPECT_LE(now->modified, WallClock::now());
            EXPECT_EQ(now->index, c.written->index);
            EXPECT_EQ(now->size, c.written->size);
        } else {
            EXPECT_EQ(now, c.written);
        }
    }
}

}  // namespace
}  // namespace oxu::targets
