// Replacing a file's whole content: a new file put in place, the fallbacks to writing in place,
// failures that keep the old text, and the temporary files a killed process leaves.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/content_replace.h"
#include "platform/files.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

using test::read_file;
using test::ReadOnlyFile;
using test::TempFolder;
using test::UnwritableFolder;
using test::write_file;

constexpr std::string_view kOld = "old text\n";
constexpr std::string_view kNew = "the new text\n";

// Every entry of `folder` with the bytes read through its name.
std::map<std::string, std::string> contents_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found[entry.path().filename().string()] = read_file(entry.path());
    return found;
}

std::string outcome_of(const Result<Replacement>& result) {
    if (!result)
        return "fails";
    if (!result->in_place)
        return "replaced whole";
    return "in place: " + std::string(describe(*result->in_place));
}

std::string expected_outcome(bool fails, std::optional<InPlaceReason> in_place) {
    if (fails)
        return "fails";
    return in_place ? "in place: " + std::string(describe(*in_place)) : "replaced whole";
}

Result<Replacement> replace_here(const std::filesystem::path& target) {
    return replace_content(target, kNew, ReplaceMode::whole);
}

#ifndef _WIN32
// The first folder above `folder` that other users cannot pass through (a checkout in a
// private home, say); nothing when they can reach it.
std::optional<std::filesystem::path> closed_to_others(const std::filesystem::path& folder) {
    for (std::filesystem::path at = folder.parent_path(); !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return at;
        if (at == at.root_path())
            break;
    }
    return std::nullopt;
}

// The replace as a user who is neither the file's owner nor root: the nobody account, in a
// child process. Only root can become it.
Result<Replacement> replace_as_nobody(const std::filesystem::path& target) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const Result<Replacement> result = replace_here(target);
        ::_exit(!result ? 1 : !result->in_place ? 2 : 10 + static_cast<int>(*result->in_place));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return fail("the child did not run to its end");
    const int code = WEXITSTATUS(status);
    if (code == 2)
        return Replacement{};
    if (code >= 10)
        return Replacement{static_cast<InPlaceReason>(code - 10)};
    return fail("the child failed, exit status " + std::to_string(code));
}
#endif

// What a case set up beside "target.txt" in its folder, and how it is replaced.
struct Arranged {
    std::string skip;            // non-empty: this system or user cannot show the case
    std::shared_ptr<void> held;  // what must live while the replace runs
    std::function<Result<Replacement>(const std::filesystem::path&)> replace = replace_here;
};

struct Case {
    std::string_view name;
    // Called with the folder, which holds "target.txt" with the old text.
    std::function<Arranged(const std::filesystem::path& folder)> arrange;
    std::string_view target = "target.txt";
    bool fails = false;
    std::optional<InPlaceReason> in_place;
    // The folder afterwards: every name in it and the bytes read through that name.
    std::map<std::string, std::string> after;
};

TEST(ContentReplace, FallbacksAndFailuresLeaveTheFolderAsExpected) {
    const std::string old_text(kOld);
    const std::string new_text(kNew);
    const auto nothing_more = [](const std::filesystem::path&) { return Arranged{}; };
    const Case cases[] = {
        {"an ordinary file",
         nothing_more,
         "target.txt",
         false,
         std::nullopt,
         {{"target.txt", new_text}}},
        {"a file not there yet",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "target.txt");
             return Arranged{};
         },
         "target.txt",
         false,
         std::nullopt,
         {{"target.txt", new_text}}},
        {"a symbolic link",
         [](const std::filesystem::path& folder) {
             std::filesystem::rename(folder / "target.txt", folder / "real.txt");
             std::error_code ec;
             std::filesystem::create_symlink("real.txt", folder / "target.txt", ec);
             return Arranged{ec ? "no symbolic link: " + ec.message() : "", nullptr};
         },
         "target.txt",
         false,
         InPlaceReason::link,
         {{"real.txt", new_text}, {"target.txt", new_text}}},
        {"a file with two hard links",
         [](const std::filesystem::path& folder) {
             std::error_code ec;
             std::filesystem::create_hard_link(folder / "target.txt", folder / "other.txt", ec);
             return Arranged{ec ? "no hard link: " + ec.message() : "", nullptr};
         },
         "target.txt",
         false,
         InPlaceReason::hard_links,
         {{"other.txt", new_text}, {"target.txt", new_text}}},
        {"a folder where no file can be created",
         [](const std::filesystem::path& folder) {
             auto closed = std::make_shared<UnwritableFolder>(folder);
             return Arranged{closed->unwritable() ? "" : "this user can create files anywhere",
                             closed};
         },
         "target.txt",
         false,
         InPlaceReason::folder_not_writable,
         {{"target.txt", new_text}}},
#ifndef _WIN32
        {"an owner that a new file cannot have",
         [](const std::filesystem::path& folder) {
             if (::geteuid() != 0)
                 return Arranged{"only root can show another user's file", nullptr};
             if (const auto closed = closed_to_others(folder))
                 return Arranged{"other users cannot pass through " + closed->string(), nullptr};
             // Root's file, which anybody may write, in a folder where anybody may create files.
             ::chmod(folder.c_str(), 0777);
             ::chmod((folder / "target.txt").c_str(), 0666);
             return Arranged{"", nullptr, replace_as_nobody};
         },
         "target.txt",
         false,
         InPlaceReason::owner_not_kept,
         {{"target.txt", new_text}}},
#else
        {"a file held open without delete sharing",
         [](const std::filesystem::path& folder) {
             const HANDLE held = CreateFileW((folder / "target.txt").c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
             if (held == INVALID_HANDLE_VALUE)
                 return Arranged{"cannot hold the file: " + std::to_string(GetLastError()),
                                 nullptr};
             return Arranged{"", std::shared_ptr<void>(held, CloseHandle)};
         },
         "target.txt",
         false,
         InPlaceReason::held_open,
         {{"target.txt", new_text}}},
#endif
        {"a read-only file",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "target.txt");
             auto locked = std::make_shared<ReadOnlyFile>(folder / "target.txt", kOld);
             return Arranged{locked->read_only() ? "" : "this user can write any file", locked};
         },
         "target.txt",
         true,
         std::nullopt,
         {{"target.txt", old_text}}},
        {"a folder that is missing",
         nothing_more,
         "missing/target.txt",
         true,
         std::nullopt,
         {{"target.txt", old_text}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder base;
        const std::filesystem::path folder = base / "d";
        write_file(folder / "target.txt", kOld);
        Arranged arranged = c.arrange(folder);
        if (!arranged.skip.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << arranged.skip << "\n";
            continue;
        }
        const std::filesystem::path target = folder / c.target;
        const bool was_link = std::filesystem::is_symlink(target);

        const Result<Replacement> result = arranged.replace(target);
        arranged.held.reset();

        EXPECT_EQ(outcome_of(result), expected_outcome(c.fails, c.in_place))
            << (result ? "" : result.error().message);
        if (result && c.fails)
            continue;
        if (!result && !c.fails)
            continue;
        EXPECT_EQ(contents_of(folder), c.after);
        EXPECT_EQ(std::filesystem::is_symlink(target), was_link);
    }
}

// A fallback writes over the old bytes and cuts the file last: whatever the old length, exactly
// the new bytes remain.
TEST(ContentReplace, AFallbackLeavesExactlyTheNewBytesWhateverTheOldLength) {
    std::vector<std::string> old_texts{std::string(), std::string("short\n")};
    // Filled and then ended with a line feed: GCC 12 warns falsely about "+" on such strings.
    for (const std::size_t length : {kNew.size() + 1, std::size_t{10001}}) {
        old_texts.emplace_back(length, 'o');
        old_texts.back().back() = '\n';
    }
    for (const std::string& old_text : old_texts) {
        SCOPED_TRACE(old_text.size());
        TempFolder folder;
        write_file(folder / "real.txt", old_text);
        std::error_code ec;
        std::filesystem::create_symlink("real.txt", folder / "target.txt", ec);
        if (ec)
            GTEST_SKIP() << "no symbolic link: " << ec.message();
        const Result<Replacement> result = replace_here(folder / "target.txt");
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->in_place, InPlaceReason::link);
        EXPECT_EQ(read_file(folder / "real.txt"), kNew);
    }
}

TEST(ContentReplace, InPlaceModeCutsAndWritesTheSameFile) {
    TempFolder folder;
    const auto target = folder / "target.txt";
    write_file(target, "a longer old text that the new one must not leave behind\n");
    const Result<Replacement> result = replace_content(target, kNew, ReplaceMode::in_place);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(result->in_place.has_value());
    EXPECT_EQ(read_file(target), kNew);
    EXPECT_FALSE(replace_content(folder / "missing" / "x.txt", kNew, ReplaceMode::in_place));
    EXPECT_EQ(contents_of(folder.path()).size(), 1u);
}

#ifndef _WIN32
// A reader that opened the file before keeps the old text whole; the new file has the old
// one's owner, group and mode. In place, the reader's file is the one written.
TEST(ContentReplace, WholeGivesANewFileWithTheOldOnesOwnerAndMode) {
    TempFolder folder;
    const auto target = folder / "target.txt";
    for (ReplaceMode mode : {ReplaceMode::whole, ReplaceMode::in_place}) {
        SCOPED_TRACE(mode == ReplaceMode::whole ? "whole" : "in place");
        write_file(target, kOld);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        Result<File> reader = open_file(target, OpenMode::read);
        ASSERT_TRUE(reader);

        Result<Replacement> result = replace_content(target, kNew, mode, ReplacedFile::hand_back);
        ASSERT_TRUE(result) << result.error().message;
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(read_file(target), kNew);
        if (mode == ReplaceMode::whole) {
            EXPECT_NE(after.st_ino, before.st_ino);
            EXPECT_EQ(reader->read_all().value_or("error"), kOld);
            // Asked for, the caller gets the old file, nameless and still open, to let go of
            // later; by default it is closed.
            ASSERT_TRUE(result->replaced.has_value());
            struct stat replaced {};
            ASSERT_EQ(::fstat(static_cast<int>(result->replaced->native_handle()), &replaced), 0);
            EXPECT_EQ(replaced.st_ino, before.st_ino);
            EXPECT_EQ(replaced.st_nlink, 0u);
            const Result<Replacement> again = replace_here(target);
            ASSERT_TRUE(again) << again.error().message;
            EXPECT_FALSE(again->replaced.has_value());
            EXPECT_EQ(read_file(target), kNew);
        } else {
            EXPECT_FALSE(result->replaced.has_value());
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(reader->read_all().value_or("error"), kNew);
        }
        EXPECT_EQ(contents_of(folder.path()).size(), 1u);
    }
}

TEST(ContentReplace, ADeviceIsWrittenInPlace) {
    const Result<Replacement> result = replace_content("/dev/null", kNew, ReplaceMode::whole);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->in_place, InPlaceReason::not_a_file);
}
#else
// CREATE_ALWAYS with normal attributes is refused for a hidden file on Windows (not under
// Wine); either way the file keeps its hidden and system attributes.
TEST(ContentReplace, HiddenAndSystemFilesStaySoEitherWay) {
    TempFolder folder;
    const auto target = folder / "target.txt";
    for (ReplaceMode mode : {ReplaceMode::whole, ReplaceMode::in_place}) {
        SCOPED_TRACE(mode == ReplaceMode::whole ? "whole" : "in place");
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        write_file(target, kOld);
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), kept));
        const Result<Replacement> result = replace_content(target, kNew, mode);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_FALSE(result->in_place.has_value());
        EXPECT_EQ(read_file(target), kNew);
        EXPECT_EQ(GetFileAttributesW(target.c_str()) & kept, kept);
        EXPECT_EQ(contents_of(folder.path()).size(), 1u);
    }
}
#endif

// A killed process can leave one temporary file behind; the next replace in that folder removes
// those older than a minute, and does not look again within the minute.
TEST(ContentReplace, LeftoversOlderThanAMinuteGoOnceAMinute) {
    TempFolder folder;
    const auto target = folder / "target.txt";
    const auto leftover = [&](std::string_view name, std::chrono::seconds age) {
        const auto path = folder / std::string(name);
        write_file(path, "left");
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
        return path;
    };
    const auto stale = leftover(".oxu_pyrel-1-1.tmp", std::chrono::seconds(90));
    const auto fresh = leftover(".oxu_pyrel-1-2.tmp", std::chrono::seconds(5));
    const auto someone_elses = leftover(".other-1-1.tmp", std::chrono::seconds(90));

    ASSERT_TRUE(replace_content(target, kNew, ReplaceMode::whole));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(someone_elses));

    const auto later = leftover(".oxu_pyrel-1-3.tmp", std::chrono::seconds(90));
    ASSERT_TRUE(replace_content(target, kNew, ReplaceMode::whole));
    EXPECT_TRUE(std::filesystem::exists(later)) << "the folder was looked at again within a minute";
    EXPECT_EQ(read_file(target), kNew);
}

}  // namespace
}  // namespace oxu
