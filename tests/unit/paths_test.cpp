// Folders the program uses, folder creation, and the UTF-8 rules for text and native paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

using test::TempFolder;

// Folder lookup and creation run against the real file system, with a TempFolder of its own for
// each test that writes, while the text conversions run on fixed byte strings. Failures come back
// as a Result or Status that tests false, and the folder tests also read its message. The
// conversions share one rule: text that is not valid Unicode is refused as a whole, not repaired.
// No test relies on another having run.
TEST(PlatformPaths, SystemFoldersAreAbsoluteAndExist) {
    const Result<std::filesystem::path> profile = profile_folder();
    ASSERT_TRUE(profile) << profile.error().message;
    EXPECT_TRUE(profile->is_absolute()) << profile->string();
    EXPECT_TRUE(std::filesystem::is_directory(*profile)) << profile->string();
    const std::filesystem::path temp = temp_folder();
    EXPECT_TRUE(temp.is_absolute()) << temp.string();
    EXPECT_TRUE(std::filesystem::is_directory(temp)) << temp.string();
}

TEST(PlatformPaths, CreateFoldersMakesParentsAndAcceptsExisting) {
    TempFolder folder;
    // None of the three levels exists yet, so a single call has to make the parents too.
    const std::filesystem::path deep = folder / "a" / "b" / "c";
    ASSERT_TRUE(create_folders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // A folder that is already there counts as success, so callers can ask for it without looking
    // first.
    EXPECT_TRUE(create_folders(deep));
    EXPECT_TRUE(create_folders(folder.path()));
    // The trailing separator gives the path an empty last part, which must not be taken for a
    // folder to create.
    EXPECT_TRUE(create_folders(folder / "trailing" / ""));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "trailing"));
}

TEST(PlatformPaths, CreateFoldersReportsAFileInTheWay) {
    TempFolder folder;
    {
        Result<File> file = open_file(folder / "oxu", OpenMode::write_truncate);
        ASSERT_TRUE(file);
    }
    // The first path is the file itself, which must not pass as an existing folder; the second
    // needs that file as its parent.
    for (const std::filesystem::path& blocked : {folder / "oxu", folder / "oxu" / "below"}) {
        const Status made = create_folders(blocked);
        ASSERT_FALSE(made) << blocked.string();
        // Only the start of the suffix is compared, since the number and text behind it differ
        // between systems.
        EXPECT_NE(made.error().message.find(" (os error "), std::string::npos)
            << made.error().message;
    }
    // The length of 4 keeps the NUL and the "y" behind it in the string. System calls read a path
    // up to its first NUL, so without the refusal a folder named "x" would be made instead.
    std::filesystem::path with_nul = folder.path();
    with_nul += std::filesystem::path(std::string("/x\0y", 4));
    const Status refused = create_folders(with_nul);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "path contains NUL byte(s)");
}

TEST(PlatformPaths, Utf8PathsRoundTripAndRefuseBadText) {
    // Where native paths are UTF-16, the text changes its encoding twice, and the emoji needs a
    // surrogate pair on the way. Comparing the end with the start shows that nothing was lost.
    for (std::string_view text :
         {"", "C:\\Users\\x\\oxu", "/tmp/\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80.txt", "a b"}) {
        const Result<std::filesystem::path> path = path_from_utf8(text);
        ASSERT_TRUE(path) << text;
        const Result<std::string> back = path_to_utf8(*path);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, text);
    }
    // In order: a byte UTF-8 never uses, a character cut short, an encoded surrogate and an
    // overlong "/".
    for (std::string_view bad : {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
        EXPECT_FALSE(path_from_utf8(bad)) << bad;
    }
#ifdef _WIN32
    // Native names need not be Unicode: Windows allows a surrogate without its partner, other
    // systems allow stray bytes. The conversion has to fail, because a replacement character would
    // name a different file.
    const std::filesystem::path not_unicode(std::wstring(L"a\xD800z"));
#else
    const std::filesystem::path not_unicode(std::string("a\xFFz"));
#endif
    EXPECT_FALSE(path_to_utf8(not_unicode));
}

TEST(PlatformUtf8, SequenceLengths) {
    struct Case {
        std::string_view bytes;
        std::size_t length;
    };
    // The valid rows sit on the edges of each length: U+0080 and U+07FF for two bytes, U+0800 and
    // U+FFFF for three, U+10000 and U+10FFFF for four. A length of 0 means that no valid character
    // starts at the position, so a caller stepping by the result must handle 0 or it would stand
    // still.
    const std::vector<Case> cases = {
        {"a", 1},
        {"\x7F", 1},
        {"\xC2\x80", 2},
        {"\xDF\xBF", 2},
        {"\xE0\xA0\x80", 3},
        {"\xEF\xBF\xBF", 3},
        {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\x80", 0},              // stray continuation byte
        {"\xC0\x80", 0},          // overlong NUL
        {"\xC1\xBF", 0},          // overlong
        {"\xE0\x9F\xBF", 0},      // overlong three-byte form
        {"\xED\xA0\x80", 0},      // encoded surrogate
        {"\xED\x9F\xBF", 3},      // last character before the surrogates
        {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xE2\x82", 0},  // truncated
        {"\xE2\x28\xAC", 0},
        {"\xFF", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.length) << ::testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("plain \xC3"));
}

TEST(PlatformUtf8, Utf16Conversions) {
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8 but 1, 1, 1 and 2 units in UTF-16, so
    // ten bytes become five units.
    EXPECT_EQ(utf8_to_utf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              std::u16string(u"a\u00e9\u20ac\U0001F600"));
    EXPECT_EQ(utf16_to_utf8(u"a\u00e9\u20ac\U0001F600"),
              std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    EXPECT_FALSE(utf8_to_utf16("\xED\xA0\x80"));
    // The arrays have no terminator, so the views below carry explicit lengths. The last one ends
    // on a leading surrogate, where the conversion must not look for a partner past the end.
    const char16_t lone_leading[] = {u'a', 0xD800, u'b'};
    const char16_t lone_trailing[] = {0xDC00};
    const char16_t leading_at_end[] = {u'a', 0xD83D};
    EXPECT_FALSE(utf16_to_utf8(std::u16string_view(lone_leading, 3)));
    EXPECT_FALSE(utf16_to_utf8(std::u16string_view(lone_trailing, 1)));
    EXPECT_FALSE(utf16_to_utf8(std::u16string_view(leading_at_end, 2)));
}

}  // namespace
}  // namespace oxu
