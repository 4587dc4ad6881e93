#include <windows.h>

#include "platform/file_information_win32.h"
#include "platform/file_stamp.h"
#include "platform/handles_win32.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

// 100-nanosecond intervals between 1601-01-01, where a FILETIME counts from, and 1970-01-01.
constexpr std::int64_t kFileTimeTo1970 = 116'444'736'000'000'000;

// The stamp from the file's own information classes (platform/file_information_win32.h): every
// stamp is made this way, so that two of them compare alike.
std::optional<FileStamp> stamp_from(HANDLE handle, bool directories) {
    const std::optional<FileInformation> info = file_information(handle);
    if (!info || (info->directory && !directories))
        return std::nullopt;
    const std::optional<FileIdentity> identity = file_identity(handle);
    if (!identity)
        return std::nullopt;
    const auto ticks = static_cast<std::int64_t>(info->modified) - kFileTimeTo1970;
    return FileStamp{
        .volume = identity->volume,
        .index = identity->index,
        .size = info->size,
        .modified =
            std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ticks * 100)),
    };
}

std::optional<FileStamp> stamp_of_handle(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    return stamp_from(handle, false);
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return std::nullopt;
    // No access rights: conflicts with no other opener, whatever it shares, and never holds up
    // a rename over the file (asking for attribute access did, now and then, under Wine).
    const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileStamp> stamp = stamp_from(handle, true);
    CloseHandle(handle);
    return stamp;
}

std::optional<FileStamp> stamp_of(const File& file) {
    if (file.native_handle() == -1)
        return std::nullopt;
    return stamp_of_handle(reinterpret_cast<HANDLE>(file.native_handle()));
}

std::optional<FileStamp> written_stamp(const File& file) {
    if (file.native_handle() == -1)
        return std::nullopt;
    const auto handle = reinterpret_cast<HANDLE>(file.native_handle());
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return std::nullopt;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (!SetFileTime(handle, nullptr, nullptr, &now))
        return std::nullopt;
    return stamp_from(handle, false);
}

Result<FileStamp> touch_if_unchanged(const std::filesystem::path& path, const FileStamp& written) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return fail("path contains NUL byte(s)");
    // Attribute access only, shared with everyone: a reader or writer elsewhere is never locked
    // out, and the content cannot be reached through this handle.
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error());
    const File file = File::adopt(reinterpret_cast<std::intptr_t>(handle));
    if (stamp_of_handle(handle) != written)
        return fail("the file is no longer the one written");
    // Read just before it is set, so the time is never ahead of the clock.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (!SetFileTime(handle, nullptr, nullptr, &now))
        return std::unexpected(last_os_error());
    const std::optional<FileStamp> touched = stamp_of_handle(handle);
    if (!touched)
        return std::unexpected(last_os_error());
    return *touched;
}

}  // namespace oxu
