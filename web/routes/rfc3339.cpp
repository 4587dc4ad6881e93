/*
 * Turns a UTC time into RFC 3339 text in two steps: the date and clock to the second, then a
 * fraction as short as keeps every nanosecond.
 */
#include "web/routes/rfc3339.h"

#include <cstdio>

namespace oxu::web {

std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> time) {
    using namespace std::chrono;
    // Rounds down even before 1970, so the clock part is never negative: one nanosecond before the
    // epoch gives 1969-12-31 and 23:59:59.999999999.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> clock{time - day};

    char text[64];
    int length = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()));
    std::string out(text, static_cast<std::size_t>(length));

    const long long nanos = clock.subseconds().count();
    if (nanos != 0) {
        // The widest unit that divides evenly sets the width, and zero padding keeps the place
        // value: 120000000 gives ".120", 5000 gives ".000005", 1500 gives ".000001500".
        if (nanos % 1'000'000 == 0) {
            length = std::snprintf(text, sizeof text, ".%03lld", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            length = std::snprintf(text, sizeof text, ".%06lld", nanos / 1'000);
        } else {
            length = std::snprintf(text, sizeof text, ".%09lld", nanos);
        }
        out.append(text, static_cast<std::size_t>(length));
    }
    out += "+00:00";
    return out;
}

std::string rfc3339_utc_now() {
    return rfc3339_utc(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

}  // namespace oxu::web
