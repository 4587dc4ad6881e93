// What names a target and what a clearing time may be.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "targets/target.h"

namespace oxu::targets {
namespace {

TEST(TargetName, LettersDigitsDashAndUnderscoreUpTo32InLowerCase) {
    struct Case {
        std::string text;
        // The stored form of an accepted name, or nullopt when the text is refused.
        std::optional<std::string> name;
    };
    // The 32 and 33 letter rows pin the length limit from both sides. "%20" is not decoded, and
    // the explicit length 3 keeps the NUL in the text, which would otherwise shrink to the valid
    // name "a".
    const Case cases[] = {
        {"score", "score"},
        {"Score-Home_2", "score-home_2"},
        {"MAIN", "main"},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::nullopt},
        {"", std::nullopt},
        {"now playing", std::nullopt},
        {"a.b", std::nullopt},
        {"caf\xC3\xA9", std::nullopt},
        {"a/b", std::nullopt},
        {"a%20b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(target_name(c.text), c.name);
    }
}

TEST(ClearSeconds, DecimalDigitsFromOneSecondToADay) {
    using std::chrono::seconds;
    struct Case {
        std::string text;
        std::optional<seconds> clear;
    };
    // A day is 24 * 60 * 60 = 86400 seconds, so 86401 is the first value refused at the top. The
    // twenty nines exceed even an unsigned 64-bit integer and must be refused, not wrapped into
    // range.
    const Case cases[] = {
        {"1", seconds(1)},    {"30", seconds(30)},     {"86400", seconds(86400)},
        {"0", std::nullopt},  {"86401", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt},   {"1.5", std::nullopt},   {"-5", std::nullopt},
        {"+5", std::nullopt}, {" 5", std::nullopt},    {"5s", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(clear_seconds(c.text), c.clear);
    }
}

}  // namespace
}  // namespace oxu::targets
