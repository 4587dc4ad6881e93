// RFC 3339 text of a UTC time, as the text drop answers it.
#pragma once

#include <chrono>
#include <string>

namespace oxu::web {

// "YYYY-MM-DDTHH:MM:SS", a fraction, and "+00:00" (never "Z"). The fraction is empty at an
// exact second, otherwise "." with 3 digits when the nanoseconds are whole milliseconds, 6 when
// whole microseconds, else 9. Years outside 0..9999 are written with as many digits as needed.
std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> time);

// The system clock's current time in that form.
std::string rfc3339_utc_now();

}  // namespace oxu::web
