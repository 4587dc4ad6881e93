// The Date header's format.
#include <gtest/gtest.h>

#include "web/http/http_date.h"

namespace oxu::web {
namespace {

TEST(WebHttpDate, FixedFormatInGmt) {
    using namespace std::chrono;
    struct Case {
        // Seconds since the start of 1970 in UTC.
        std::int64_t seconds;
        std::string text;
    };
    // Includes a leap day in a century year and a day below ten, which keeps its zero: "06 Nov".
    const Case cases[] = {
        {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const Case& c : cases) {
        // For 4102444799, the 999 ms added next would reach the year 2100 if rounded.
        EXPECT_EQ(http_date(system_clock::time_point(seconds(c.seconds))), c.text);
        // Fractions of a second are dropped, not rounded.
        EXPECT_EQ(http_date(system_clock::time_point(seconds(c.seconds)) + milliseconds(999)),
                  c.text);
    }
}

}  // namespace
}  // namespace oxu::web
