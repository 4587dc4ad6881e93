// The settings form: the record read from raw form items (decoding, last-wins, strict and lenient
// modes) and from the whole form text, with the failures it logs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "targets/windows_path.h"
#include "tests/support/log_capture.h"
#include "web/routes/settings_form.h"

namespace oxu::web {
namespace {

using targets::without_copied_quotes;

// "location: <text>" on success; "<kind> <key>=<value>" for a form error.
std::string outcome(const std::vector<FormItem>& items, bool strict) {
    const auto read = settings_from_form(items, strict);
    if (read)
        return "location: " + read->location;
    const char* kind = read.error().kind == FormError::Kind::bad_value     ? "bad value"
                       : read.error().kind == FormError::Kind::extra_field ? "extra field"
                                                                           : "missing field";
    return std::string(kind) + " " + read.error().key + "=" + read.error().value;
}

TEST(SettingsForm, DecodesTheLocationValue) {
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"d%3A%5Ctest.txt", "d:\\test.txt"},
        {"d%3a%5ctest.txt", "d:\\test.txt"},
        {"a+b", "a b"},
        {"%2B", "+"},  // "+" is turned into a space before escapes are decoded
        {"%25", "%"},
        {"%2525", "%25"},  // decoded once only
        {"%zz", "%zz"},
        {"%4", "%4"},
        {"%", "%"},
        {"a%", "a%"},
        {"%%41", "%A"},
        {"%C3%A9", "\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"", ""},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& [raw, decoded] : cases) {
        EXPECT_EQ(outcome({{"location", raw}}, true), "location: " + decoded) << raw;
    }
}

// Explorer's "Copy as path" gives "C:\dir\file.txt", quotes and all; Windows paths cannot
// hold a quote, so the Windows build stores the path without that one pair. On POSIX a quote is
// a file name character and the text is stored as typed.
TEST(SettingsForm, TheQuotesOfCopyAsPathAreDroppedOnWindows) {
    const struct {
        std::string_view raw;      // the form's value, encoded
        std::string_view typed;    // decoded, as typed
        std::string_view windows;  // what the Windows build stores
    } cases[] = {
        {"%22C%3A%5Cdrop%5Cout.txt%22", "\"C:\\drop\\out.txt\"", "C:\\drop\\out.txt"},
        {"%22C:%5Cmy+files%5Cout.txt%22", "\"C:\\my files\\out.txt\"", "C:\\my files\\out.txt"},
        {"%22%22C:%5Ca%22%22", "\"\"C:\\a\"\"", "\"C:\\a\""},  // one pair only
        {"%22C:%5Ca", "\"C:\\a", "\"C:\\a"},                   // not a pair
        {"C:%5Ca%22", "C:\\a\"", "C:\\a\""},
        {"a%22b%22", "a\"b\"", "a\"b\""},
        {"%22%22", "\"\"", "\"\""},  // nothing between
        {"%22", "\"", "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(without_copied_quotes(c.typed), c.windows);
#ifdef _WIN32
        EXPECT_EQ(outcome({{"location", c.raw}}, true), "location: " + std::string(c.windows));
#else
        EXPECT_EQ(outcome({{"location", c.raw}}, true), "location: " + std::string(c.typed));
#endif
    }
}

TEST(SettingsForm, RefusesValuesThatAreNotUtf8) {
    for (std::string_view raw : {"%FF", "%C3", "a%C3%28", "%ED%A0%80", "%C0%AF"}) {
        EXPECT_EQ(outcome({{"location", raw}}, true), "bad value location=" + std::string(raw));
        EXPECT_EQ(outcome({{"location", raw}}, false), "bad value location=" + std::string(raw));
    }
    // The first error ends the reading, even when a good value follows.
    EXPECT_EQ(outcome({{"location", "%FF"}, {"location", "ok"}}, true), "bad value location=%FF");
}

TEST(SettingsForm, ItemsInStrictAndLenientModes) {
    struct Case {
        std::vector<FormItem> items;
        std::string strict;
        std::string lenient;
    };
    const std::vector<Case> cases = {
        {{{"location", "a"}, {"location", "b"}}, "location: b", "location: b"},
        {{{"_method", "post"}, {"location", "a"}}, "location: a", "location: a"},
        {{{"location", "a"}, {"_method", "x=y"}}, "location: a", "location: a"},
        {{{"other", "1"}, {"location", "a"}}, "extra field other=1", "location: a"},
        {{{"location", "a"}, {"Location", "b"}}, "extra field Location=b", "location: a"},
        // Keys are compared raw: an escaped key is another key.
        {{{"locatio%6E", "a"}}, "extra field locatio%6E=a", "missing field location="},
        {{{"location", "a"}, {"x", "%FF"}}, "extra field x=%FF", "location: a"},
        {{{"_method", "put"}}, "missing field location=", "missing field location="},
        {{}, "missing field location=", "missing field location="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.items, true), c.strict);
        EXPECT_EQ(outcome(c.items, false), c.lenient);
    }
}

TEST(SettingsForm, ErrorMessagesNameTheField) {
    const auto bad = settings_from_form(std::vector<FormItem>{{"location", "%FF"}}, true);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("`location`"), std::string::npos);
    const auto missing = settings_from_form({}, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing field `location`");
}

constexpr std::string_view kMalformed = "The request's form string was malformed.";
constexpr std::string_view kFailedToParse = "The incoming form failed to parse.";

TEST(SettingsForm, StrictReadingWithMalformedBeforeUnfit) {
    struct Case {
        std::string_view body;
        std::optional<std::string_view> location;  // nothing: refused with `status`
        unsigned status;
    };
    const Case cases[] = {
        {"location=d%3A%5Ctest.txt", "d:\\test.txt", 0},
        {"location=C%3A%5Cdrop%5Cout.txt", "C:\\drop\\out.txt", 0},
        {"location=", "", 0},
        {"location=a+b%25", "a b%", 0},
        {"location=first&location=second", "second", 0},
        {"_method=post&location=a", "a", 0},
        {"location=a&_method=PUT", "a", 0},
        {"&&location=a&&", "a", 0},
        {"location=caf%C3%A9", "caf\xC3\xA9", 0},
        // Malformed text is 400 whatever the items hold, even after a good or a bad field.
        {"location=a=b", std::nullopt, 400},
        {"location=a&location=b=c", std::nullopt, 400},
        {"other=1&x=a=b", std::nullopt, 400},
        {"location=a&other=1&x=1=2", std::nullopt, 400},
        {"location=%FF&x=1=2", std::nullopt, 400},
        // Items that do not fit the record: 422.
        {"location=a&other=1", std::nullopt, 422},
        {"other=1&location=a", std::nullopt, 422},
        {"", std::nullopt, 422},
        {"&&", std::nullopt, 422},
        {"Location=a", std::nullopt, 422},
        {"location=%FF", std::nullopt, 422},
        {"_method=post", std::nullopt, 422},
    };
    for (const Case& c : cases) {
        test::LogCapture captured;
        const std::expected<Settings, unsigned> settings = read_settings_form(c.body, captured.log);
        const std::string& logged = captured.text;
        SCOPED_TRACE(std::string("body: ") + std::string(c.body));
        if (c.location) {
            ASSERT_TRUE(settings.has_value()) << settings.error();
            EXPECT_EQ(settings->location, *c.location);
            EXPECT_EQ(logged, "");
        } else {
            ASSERT_FALSE(settings.has_value()) << settings->location;
            EXPECT_EQ(settings.error(), c.status);
            const std::string_view line = c.status == 400 ? kMalformed : kFailedToParse;
            EXPECT_NE(logged.find(line), std::string::npos) << logged;
            const std::string_view other = c.status == 400 ? kFailedToParse : kMalformed;
            EXPECT_EQ(logged.find(other), std::string::npos) << logged;
        }
    }
}

}  // namespace
}  // namespace oxu::web
