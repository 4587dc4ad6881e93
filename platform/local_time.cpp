// Formatting the local time, the same on every platform; the offset comes from
// local_time_posix.cpp or local_time_win32.cpp.
#include "platform/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace oxu {

std::string rfc3339_local(std::chrono::sys_time<std::chrono::milliseconds> at,
                          std::chrono::minutes offset) {
    using namespace std::chrono;
    const sys_time<milliseconds> shifted = at + offset;
    // Floor, unlike truncation, keeps the time of day non-negative before 1970: one millisecond
    // before the epoch falls on 1969-12-31 at 23:59:59.999.
    const sys_days day = floor<days>(shifted);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{shifted - day};
    const long long minutes = offset.count();
    // The sign is printed apart, so the division works on the magnitude: -210 gives '-', 210 / 60
    // = 3 and 210 % 60 = 30, hence "-03:30".
    const long long away = std::llabs(minutes);
    char text[80];
    const int length = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02lld:%02lld",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
        static_cast<int>(clock.subseconds().count()), minutes < 0 ? '-' : '+', away / 60,
        away % 60);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string rfc3339_local_now() {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    // A single reading of the clock serves both arguments, so the offset belongs to the very
    // moment printed, even around a daylight-saving change.
    return rfc3339_local(now, local_utc_offset(floor<seconds>(now)));
}

}  // namespace oxu
