/*
 * Reads the offset from the C library's conversion of the given moment, cutting its seconds to
 * whole minutes.
 */
#include <time.h>

#include "platform/local_time.h"

namespace oxu {

std::chrono::minutes local_utc_offset(std::chrono::sys_seconds at) {
    const time_t seconds = static_cast<time_t>(at.time_since_epoch().count());
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr)
        return std::chrono::minutes(0);
    return std::chrono::minutes(local.tm_gmtoff / 60);
}

}  // namespace oxu
