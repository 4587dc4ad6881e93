// The icon file the tray writes at start-up, the name the system gives it, and the quoted
// form in which the "fbs: " line shows it.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/icon_file.h"
#include "app/progress_line.h"
#include "platform/canonical_path.h"
#include "platform/paths.h"
#include "tests/support/files.h"

namespace oxu::app {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::set_immutable;
using test::TempFolder;
using test::write_file;

// Larger than any single write a system is likely to take whole, with no repeating period
// that would hide a chunk written twice or skipped.
std::vector<unsigned char> sample_image() {
    // An odd length, so writing in chunks of an even size ends with a partial chunk.
    std::vector<unsigned char> bytes(300'007);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so every call gives the same bytes and a test may
        // build the image again to compare.
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat quickly: the lowest
        // byte alone would recur every 256 steps.
        b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

std::string as_string(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(TrayIconFile, WritesTheWholeImageWhenNothingIsThere) {
    const TempFolder folder;
    const fs::path icon = folder / "pyrel.ico";
    const auto image = sample_image();
    // The result holds a bool or an error. True means that the path can be used, whether the file
    // was written now or was already there.
    EXPECT_EQ(write_icon_file_if_missing(icon, image), true);
    EXPECT_EQ(read_file(icon), as_string(image));
}

TEST(TrayIconFile, LeavesAnyExistingFileAsItIs) {
    const TempFolder folder;
    const auto image = sample_image();
    // Shorter and longer than the image: neither extended, overwritten nor cut short.
    for (const std::string& existing :
         {std::string("not an icon"), std::string(400'000, 'x'), std::string()}) {
        const fs::path icon = folder / "pyrel.ico";
        write_file(icon, existing);
        // True although nothing was written. The empty file in the last round counts as existing
        // too, so its size must not be taken as a sign that the icon is missing.
        EXPECT_EQ(write_icon_file_if_missing(icon, image), true);
        EXPECT_EQ(read_file(icon), existing);
    }
}

TEST(TrayIconFile, AFolderAtThePathIsLeftAloneAndIsNoError) {
    const TempFolder folder;
    const fs::path icon = folder / "pyrel.ico";
    fs::create_directory(icon);
    EXPECT_EQ(write_icon_file_if_missing(icon, sample_image()), true);
    EXPECT_TRUE(fs::is_directory(icon));
    EXPECT_TRUE(fs::is_empty(icon));
}

TEST(TrayIconFile, AnUnopenablePathIsAnErrorWithTheSystemsMessage) {
    const TempFolder folder;
    // The parent folder is absent, and the writer must report that instead of creating it.
    const fs::path icon = folder / "no such folder" / "pyrel.ico";
    const auto result = write_icon_file_if_missing(icon, sample_image());
    ASSERT_FALSE(result.has_value());
    // Only this part of the message is checked, as the wording and number before and after it
    // depend on the system.
    EXPECT_NE(result.error().message.find("(os error "), std::string::npos)
        << result.error().message;
    EXPECT_FALSE(fs::exists(icon));
}

#ifndef _WIN32
// What another user may have put at the icon's place in a shared temporary folder before the
// program started. Planting another user's file needs root; elsewhere that row is skipped.
struct Planted {
    const char* name;
    // Puts the entry at icon and returns false if it could not, in which case the row is skipped.
    // elsewhere is a file that must come through unchanged.
    std::function<bool(const fs::path& icon, const fs::path& elsewhere)> plant;
};

const Planted kPlanted[] = {
    {"a link to a file elsewhere",
     [](const fs::path& icon, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere, icon);
         return true;
     }},
    {"a link to nothing",
     [](const fs::path& icon, const fs::path& elsewhere) {
         // The target does not exist, so a check that follows links would find nothing here, and a
         // plain write would create a file at the far end of the link.
         fs::create_symlink(elsewhere.parent_path() / "nothing", icon);
         return true;
     }},
    {"another user's file",
     [](const fs::path& icon, const fs::path&) {
         write_file(icon, "someone else's picture");
         // Giving a file away needs privileges, so a failed chown is how an ordinary user's run
         // finds out that the row cannot be tried.
         return ::chown(icon.c_str(), 65534, 65534) == 0;
     }},
};

TEST(TrayIconFile, ALinkOrAnotherUsersFileIsReplacedWhereTheFolderAllows) {
    const auto image = sample_image();
    for (const auto& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        // Each row gets its own folder, so entries of an earlier row cannot upset the count at the
        // end.
        const TempFolder folder;
        const fs::path icon = folder / "pyrel.ico";
        const fs::path elsewhere = folder / "elsewhere.txt";
        write_file(elsewhere, "not for the network");
        if (!planted.plant(icon, elsewhere)) {
            std::printf("skipped: %s needs root\n", planted.name);
            continue;
        }
        EXPECT_EQ(write_icon_file_if_missing(icon, image), true);
        // is_symlink looks at the entry itself. Reading the file would not be enough, since that
        // follows a link and would also find the image if it had been written through one.
        EXPECT_FALSE(fs::is_symlink(icon));
        EXPECT_EQ(read_file(icon), as_string(image));
        EXPECT_EQ(read_file(elsewhere), "not for the network");
        // The two entries are the icon and elsewhere.txt. A third would be a leftover of the
        // replacement, or a file created through the link to nothing.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
            << "the new file beside the icon was left behind";
    }
}

// The third outcome, false: no system error to report, but the entry at the path belongs to
// someone else or is a link, could not be replaced, and so must not be used as the icon.
TEST(TrayIconFile, WhereTheFolderRefusesTheForeignEntryStaysAndIsNotUsed) {
    for (const auto& planted : kPlanted) {
        SCOPED_TRACE(planted.name);
        const TempFolder outer;
        const fs::path folder = outer / "shared";
        fs::create_directory(folder);
        const fs::path icon = folder / "pyrel.ico";
        // Kept outside the locked folder, which leaves the planted entry as the single one to
        // count there.
        const fs::path elsewhere = outer / "elsewhere.txt";
        write_file(elsewhere, "not for the network");
        if (!planted.plant(icon, elsewhere)) {
            std::printf("skipped: %s needs root\n", planted.name);
            continue;
        }
        // Modes stop other users; the immutable flag stops root too.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        // The flag goes on after the mode is set, because an immutable folder refuses a change of
        // mode.
        const bool immutable = set_immutable(folder, true);
        // Root passes over mode bits, so without the flag the folder would refuse nothing and the
        // test would prove nothing.
        if (!immutable && ::geteuid() == 0) {
            fs::permissions(folder, fs::perms::owner_all);
            GTEST_SKIP() << "root, and no immutable flag on this file system";
        }
        const auto result = write_icon_file_if_missing(icon, sample_image());
        // Lifted before the mode is restored, for the same reason, and before the checks, so that
        // the folder can be removed however they turn out.
        if (immutable)
            set_immutable(folder, false);
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(result, false);
        // Just the planted entry: a failed replacement must not leave its own new file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        EXPECT_EQ(read_file(elsewhere), "not for the network");
    }
}
#endif

TEST(TrayIconFile, TheIconFileLivesInTheTemporaryFolder) {
    EXPECT_EQ(icon_file_path(), temp_folder() / "pyrel.ico");
}

TEST(TrayCanonicalPath, ResolvesDotsAndGivesTheSameNameForFilesAndFolders) {
    const TempFolder folder;
    fs::create_directory(folder / "sub");
    write_file(folder / "sub" / "pyrel.ico", "x");

    const auto direct = canonical_path(folder / "sub" / "pyrel.ico");
    // Goes into sub, back out through ".." and in again, so it names the same file by a longer
    // way.
    const auto roundabout = canonical_path(folder / "sub" / "." / ".." / "sub" / "pyrel.ico");
    ASSERT_TRUE(direct.has_value()) << direct.error().message;
    ASSERT_TRUE(roundabout.has_value()) << roundabout.error().message;
    EXPECT_EQ(*direct, *roundabout);
    EXPECT_EQ(direct->filename(), "pyrel.ico");
#ifdef _WIN32
    // The extended-length form of a drive path (which std::filesystem does not call absolute).
    const std::wstring& name = direct->native();
    // Seven characters are the four of the prefix, the drive letter, and ":\" at positions 5 and
    // 6. The check comes first because substr throws when its start lies beyond the end.
    ASSERT_GE(name.size(), 7u);
    EXPECT_EQ(name.substr(0, 4), L"\\\\?\\");
    EXPECT_EQ(name.substr(5, 2), L":\\");
#else
    EXPECT_TRUE(direct->is_absolute());
#endif

    const auto sub = canonical_path(folder / "sub");
    ASSERT_TRUE(sub.has_value()) << sub.error().message;
    // A folder's name has the same form as a file's, so appending to it gives exactly the name
    // that the file itself resolves to.
    EXPECT_EQ(*sub / "pyrel.ico", *direct);
}

TEST(TrayCanonicalPath, NothingThereIsAnErrorAndNulIsRefused) {
    const TempFolder folder;
    const auto missing = canonical_path(folder / "absent.ico");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("(os error "), std::string::npos);

    fs::path with_nul = folder.path();
    // Built by count, since a "\0" literal would be read as an empty string and add nothing. A
    // system call would stop at this byte and see the folder's own path, which exists, so the
    // refusal has to come from a check of the whole text.
    with_nul += fs::path::string_type(1, '\0');
    const auto refused = canonical_path(with_nul);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "path contains NUL byte(s)");
}

TEST(TrayQuotedText, EscapesBackslashesQuotesAndLineBreaksOnly) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // Bytes outside ASCII pass through unchanged, as "caf\xC3\xA9" shows. The three characters a"b
    // become six: one backslash is added, and a quote at each end.
    const Case cases[] = {
        {"", "\"\""},
        {R"(C:\Temp\pyrel.ico)", R"("C:\\Temp\\pyrel.ico")"},
        {R"(\\?\C:\Users\a b\AppData\Local\Temp\pyrel.ico)",
         R"("\\\\?\\C:\\Users\\a b\\AppData\\Local\\Temp\\pyrel.ico")"},
        {"/tmp/pyrel.ico", "\"/tmp/pyrel.ico\""},
        {"a\"b", R"("a\"b")"},
        {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_text(c.text), c.quoted);
    }
}

}  // namespace
}  // namespace oxu::app
