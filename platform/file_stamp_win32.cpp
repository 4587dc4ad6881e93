#include <windows.h>

#include "platform/file_stamp.h"

namespace oxu {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01; the system clock counts from 1970-01-01.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000;

std::chrono::system_clock::time_point time_of(const FILETIME& time) {
    const std::int64_t steps =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime) -
        kFileTimeAtUnixEpoch;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(steps)));
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return std::nullopt;
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL asked = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!asked)
        return std::nullopt;
    return FileStamp{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     time_of(info.ftLastWriteTime)};
}

}  // namespace oxu
