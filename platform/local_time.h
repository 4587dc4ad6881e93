// The time as the user's clock shows it, for lines a person reads.
#pragma once

#include <chrono>
#include <string>

namespace oxu {

// How far the user's local time is ahead of UTC at `at` (negative west of Greenwich), daylight
// saving included. Zero when the system cannot tell.
std::chrono::minutes local_utc_offset(std::chrono::sys_seconds at);

// "YYYY-MM-DDTHH:MM:SS.mmm+HH:MM": `at` shifted by `offset`, with milliseconds and the offset
// (RFC 3339; "+00:00" for UTC, never "Z"). Years outside 0..9999 take as many digits as needed.
std::string rfc3339_local(std::chrono::sys_time<std::chrono::milliseconds> at,
                          std::chrono::minutes offset);

// The system clock's current time in that form, at the user's local offset.
std::string rfc3339_local_now();

}  // namespace oxu
