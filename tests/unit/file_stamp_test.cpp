// What a replace reports of the file it wrote, and setting that file's time again: only while it
// is still the file written, never ahead of the clock, never touching its bytes.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/content_replace.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;
using WallClock = std::chrono::system_clock;

// The stamp of the file now at `path`, opened afresh.
std::optional<FileStamp> stamp_at(const std::filesystem::path& path) {
    Result<File> file = open_file(path, OpenMode::read);
    return file ? stamp_of(*file) : std::nullopt;
}

// The stamp a replace reports is the one the touch later compares with what the path shows: it
// must be what the file keeps once closed (on Windows NTFS may set the time again at the close),
// whichever way the bytes went in.
TEST(FileStamp, AReplaceReportsTheFileItLeftAtThePath) {
    struct Case {
        const char* what;
        ReplaceMode mode;
        bool existing;
        bool second_link;  // the file has another name too, so a whole replace writes over it
    };
    const Case cases[] = {
        {"whole, replacing", ReplaceMode::whole, true, false},
        {"whole, created", ReplaceMode::whole, false, false},
        {"whole, written over a file with two names", ReplaceMode::whole, true, true},
        {"in place", ReplaceMode::in_place, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const auto path = folder / "out.txt";
        if (c.existing)
            write_file(path, "an older and longer text\n");
        if (c.second_link)
            std::filesystem::create_hard_link(path, folder / "other-name.txt");
        const std::optional<FileStamp> before = stamp_at(path);
        Result<Replacement> replaced = replace_content(path, "new\n", c.mode);
        ASSERT_TRUE(replaced) << replaced.error().message;
        ASSERT_TRUE(replaced->written.has_value());
        EXPECT_EQ(replaced->written, file_stamp(path));
        EXPECT_EQ(replaced->written, stamp_at(path));
        EXPECT_EQ(replaced->written->size, 4u);
        // A whole replace leaves another file there, unless it wrote over the old one.
        if (before) {
            EXPECT_EQ(replaced->written->index == before->index,
                      c.second_link || c.mode == ReplaceMode::in_place);
        }
    }
}

TEST(FileStamp, ATouchSetsTheClockOnTheFileWrittenAndKeepsItsBytes) {
    TempFolder folder;
    const auto path = folder / "out.txt";
    Result<Replacement> replaced = replace_content(path, "kept\n", ReplaceMode::whole);
    ASSERT_TRUE(replaced && replaced->written)
        << (replaced ? "no stamp" : replaced.error().message);
    // A time well in the past, so that the touch shows.
    const auto past = std::filesystem::last_write_time(path) - std::chrono::hours(30);
    std::filesystem::last_write_time(path, past);
    const std::optional<FileStamp> written = stamp_at(path);
    ASSERT_TRUE(written.has_value());

    Result<FileStamp> touched = touch_if_unchanged(path, *written);
    const auto after = WallClock::now();
    ASSERT_TRUE(touched) << touched.error().message;
    EXPECT_GT(touched->modified, written->modified + std::chrono::hours(29));
    EXPECT_LE(touched->modified, after);
    EXPECT_EQ(touched->index, written->index);
    EXPECT_EQ(touched->volume, written->volume);
    EXPECT_EQ(touched->size, written->size);
    EXPECT_EQ(stamp_at(path), touched);
    EXPECT_EQ(file_stamp(path), touched);
    EXPECT_EQ(read_file(path), "kept\n");
}

// Another program changed the target after it was written: it is left as that program left it,
// and nothing is created where it was removed.
TEST(FileStamp, ATouchLeavesAFileThatIsNoLongerTheOneWritten) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
        std::optional<std::string> left;  // the bytes afterwards; nothing: no file
    };
    const auto fixed_time = [](const std::filesystem::path& path) {
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
    };
    const Case cases[] = {
        {"replaced by a new file",
         [&](const std::filesystem::path& path) {
             const auto other = path.parent_path() / "other.txt";
             write_file(other, "theirs\n");
             fixed_time(other);
             std::filesystem::rename(other, path);
         },
         "theirs\n"},
        {"removed", [](const std::filesystem::path& path) { std::filesystem::remove(path); },
         std::nullopt},
        {"appended to",
         [&](const std::filesystem::path& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "more\n";
             fixed_time(path);
         },
         "mine\nmore\n"},
        {"rewritten with as many bytes",
         [&](const std::filesystem::path& path) {
             write_file(path, "MINE\n");
             fixed_time(path);
         },
         "MINE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder / "out.txt";
        Result<Replacement> replaced = replace_content(path, "mine\n", ReplaceMode::whole);
        ASSERT_TRUE(replaced && replaced->written);
        c.change(path);
        const auto time_before =
            c.left ? std::filesystem::last_write_time(path) : std::filesystem::file_time_type{};

        Result<FileStamp> touched = touch_if_unchanged(path, *replaced->written);
        EXPECT_FALSE(touched);
        if (c.left) {
            EXPECT_EQ(touched.error().message, "the file is no longer the one written");
            EXPECT_EQ(read_file(path), *c.left);
            EXPECT_EQ(std::filesystem::last_write_time(path), time_before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

}  // namespace
}  // namespace oxu
