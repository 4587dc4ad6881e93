// Dates in HTTP's fixed format, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
#pragma once

#include <chrono>
#include <string>

namespace oxu::web {

// The IMF-fixdate text of `time` (UTC, whole seconds).
std::string http_date(std::chrono::system_clock::time_point time);

}  // namespace oxu::web
