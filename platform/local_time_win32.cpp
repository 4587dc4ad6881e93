/*
 * Gets the offset by converting one moment to UTC and local calendar fields and subtracting the
 * two as 100-nanosecond counts.
 */
#include <windows.h>

#include "platform/local_time.h"

namespace oxu {
namespace {

// 100-nanosecond intervals between 1601-01-01 (FILETIME's start) and 1970-01-01.
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;

long long file_time_of(const SYSTEMTIME& time) {
    FILETIME file{};
    if (!SystemTimeToFileTime(&time, &file))
        return 0;
    return static_cast<long long>((static_cast<unsigned long long>(file.dwHighDateTime) << 32) |
                                  file.dwLowDateTime);
}

}  // namespace

std::chrono::minutes local_utc_offset(std::chrono::sys_seconds at) {
    // Seconds become ticks, ten million each, before the shift to the 1601 start.
    const long long ticks = at.time_since_epoch().count() * 10'000'000LL + kUnixEpochAsFileTime;
    FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // The zone's rules for that moment, daylight saving included.
    if (!FileTimeToSystemTime(&file, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return std::chrono::minutes(0);
    // A minute is 600,000,000 ticks: local time two hours ahead differs by 72,000,000,000, which
    // gives 120.
    return std::chrono::minutes((file_time_of(local) - file_time_of(utc)) / 600'000'000LL);
}

}  // namespace oxu
