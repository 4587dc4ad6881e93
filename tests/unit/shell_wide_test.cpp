// UTF-8 to UTF-16 for the Windows calls of the shell: exact units, the NUL refusal, and what
// happens to bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/shell.h"

namespace oxu {
namespace {

using namespace std::string_view_literals;

struct WellFormed {
    std::string_view utf8;
    std::u16string_view utf16;  // without the terminating zero
};

TEST(ShellWide, WellFormedTextConvertsUnitForUnitWithOneTerminatingZero) {
    const WellFormed cases[] = {
        {""sv, u""sv},
        {"http://localhost:8000/"sv, u"http://localhost:8000/"sv},
        {"\xC3\xA9t\xC3\xA9"sv, u"\u00E9t\u00E9"sv},  // two-byte sequences
        {"\xE2\x82\xAC 5"sv, u"\u20AC 5"sv},          // three bytes
        {"\xEF\xBF\xBF"sv, u"\uFFFF"sv},              // last BMP value
        {"\xF0\x9F\x98\x80!"sv, u"\U0001F600!"sv},    // surrogate pair
        {"\xF4\x8F\xBF\xBF"sv, u"\U0010FFFF"sv},      // highest code point
        {"\\\\?\\C:\\Temp\\pyrel.ico"sv, u"\\\\?\\C:\\Temp\\pyrel.ico"sv},
    };
    for (const auto& c : cases) {
        std::u16string expected(c.utf16);
        expected.push_back(u'\0');
        const auto strict = to_wide_strict(c.utf8);
        ASSERT_TRUE(strict.has_value()) << c.utf8;
        EXPECT_EQ(*strict, expected) << c.utf8;
        EXPECT_EQ(to_wide(c.utf8), expected) << c.utf8;
    }
}

TEST(ShellWide, StrictRefusesNulAnywhere) {
    for (const auto text : {"\0"sv, "http://x/\0evil"sv, "\0a"sv, "a\0"sv}) {
        const auto result = to_wide_strict(text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "path contains NUL byte(s)");
    }
}

TEST(ShellWide, LenientKeepsNulSoWindowsReadsOnlyTheTextBeforeIt) {
    const std::u16string wide = to_wide("ab\0cd"sv);
    EXPECT_EQ(wide, std::u16string(u"ab\0cd\0"sv));
    EXPECT_EQ(std::u16string(wide.c_str()), u"ab");
}

struct IllFormed {
    std::string_view utf8;
    std::u16string_view lenient;  // without the terminating zero
};

TEST(ShellWide, IllFormedTextIsRefusedStrictlyAndReplacedBytePerByteLeniently) {
    const IllFormed cases[] = {
        {"\x80"sv, u"\uFFFD"sv},                                // stray continuation byte
        {"a\xFFz"sv, u"a\uFFFDz"sv},                            // byte that never starts a sequence
        {"\xC0\xAF"sv, u"\uFFFD\uFFFD"sv},                      // overlong '/'
        {"\xE0\x80\xAF"sv, u"\uFFFD\uFFFD\uFFFD"sv},            // overlong three-byte form
        {"\xED\xA0\x80"sv, u"\uFFFD\uFFFD\uFFFD"sv},            // encoded surrogate U+D800
        {"\xF4\x90\x80\x80"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"sv},  // above U+10FFFF
        {"x\xE2\x82"sv, u"x\uFFFD\uFFFD"sv},                    // sequence cut off at the end
        {"\xE2\x82x"sv, u"\uFFFD\uFFFDx"sv},                    // cut off before an ASCII byte
        {"\xF0\x9F\x98"sv, u"\uFFFD\uFFFD\uFFFD"sv},  // four-byte sequence missing its last byte
    };
    for (const auto& c : cases) {
        const auto strict = to_wide_strict(c.utf8);
        ASSERT_FALSE(strict.has_value()) << testing::PrintToString(std::string(c.utf8));
        EXPECT_EQ(strict.error().message, "text is not valid UTF-8");

        std::u16string expected(c.lenient);
        expected.push_back(u'\0');
        EXPECT_EQ(to_wide(c.utf8), expected) << testing::PrintToString(std::string(c.utf8));
    }
}

TEST(ShellWide, NulWinsOverIllFormedBytesInTheStrictError) {
    const auto result = to_wide_strict("\xFF\0"sv);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "path contains NUL byte(s)");
}

}  // namespace
}  // namespace oxu
